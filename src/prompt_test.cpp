/*
 * Checks which typed answers count as a yes, covering letter case, surrounding white space, line
 * ends and near misses.
 */
#include "prompt.h"

#include <gtest/gtest.h>

namespace quorvix {
namespace {

TEST(IsYes, AcceptsOnlyYAndYes) {
    struct Case {
        const char* answer;
        bool yes;
    };
    // Trimming works on the ends only, so "y es" stays two words and is refused.
    static const Case kCases[] = {
        {"y\n", true},
        {"Y\n", true},
        {"yes\n", true},
        {"YES\n", true},
        {"Yes\r\n", true},
        {"  yes \t\n", true},
        {"\ty\n", true},
        {"y", true},
        {"\xe3\x80\x80y\n", true},  // ideographic space is white space
        {"\n", false},
        {"   \n", false},
        {"n\n", false},
        {"no\n", false},
        {"ye\n", false},
        {"yes please\n", false},
        {"yy\n", false},
        {"", false},
        {"y es\n", false},
    };
    for (const Case& c : kCases) {
        // Names the answer in a failure, since the cases share one assertion.
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(is_yes(c.answer), c.yes);
    }
}

}  // namespace
}  // namespace quorvix
