/*
 * Compares whole reports, character by character, for no cause, one cause and several, and for
 * messages that span lines.
 */
#include "error.h"

#include <gtest/gtest.h>

namespace quorvix {
namespace {

TEST(ErrorReport, MessageAlone) { EXPECT_EQ(Error("boom").report(), "boom"); }

TEST(ErrorReport, SingleCauseIsIndentedByFour) {
    Error e = Error("No such file or directory").context("reading a.srm");
    EXPECT_EQ(e.message(), "reading a.srm");
    EXPECT_EQ(e.report(), "reading a.srm\n\nCaused by:\n    No such file or directory");
}

TEST(ErrorReport, SeveralCausesAreNumberedFromTheOutermost) {
    // Contexts are added from the inside out, so the last one becomes the message and "Permission
    // denied", created first, gets the highest number.
    Error e = Error("Permission denied")
                  .context("failed to persist temporary file: Permission denied")
                  .context("writing card.srm")
                  .context("backing up a to b");
    EXPECT_EQ(e.report(),
              "backing up a to b\n\nCaused by:\n"
              "    0: writing card.srm\n"
              "    1: failed to persist temporary file: Permission denied\n"
              "    2: Permission denied");
}

TEST(ErrorReport, ContinuationLinesAreIndented) {
    EXPECT_EQ(Error("line one\nline two").context("outer").report(),
              "outer\n\nCaused by:\n    line one\n    line two");
    // The break is in a numbered cause here: "b2" lines up under "b1", and the numbering goes on
    // with 1.
    EXPECT_EQ(Error("c").context("b1\nb2").context("a").report(),
              "a\n\nCaused by:\n    0: b1\n       b2\n    1: c");
}

}  // namespace
}  // namespace quorvix
