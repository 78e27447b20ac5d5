/*
 * Checks the progress text against fixed counts and elapsed times, including no frames done, no
 * time passed and a finished transfer.
 */
#include "progress.h"

#include <gtest/gtest.h>

namespace quorvix {
namespace {

TEST(ProgressText, ShowsRateAndTimeLeftOnceKnown) {
    using std::chrono::duration;
    struct Case {
        std::size_t done;
        double seconds;
        const char* text;
    };
    // At 10 frames/s the remaining 924 frames take 92.4 s, rounded up to 93 and shown as 1 min 33
    // s.
    const Case cases[] = {
        {0, 0.0, "Reading frames: 0 of 1024"},
        {0, 1.0, "Reading frames: 0 of 1024"},
        {512, 6.0, "Reading frames: 512 of 1024, 85.3 frames/s, 6 s left"},
        {100, 10.0, "Reading frames: 100 of 1024, 10.0 frames/s, 1 min 33 s left"},
        {1, 0.001, "Reading frames: 1 of 1024, 1000.0 frames/s, 2 s left"},
        {1024, 12.0, "Reading frames: 1024 of 1024, 85.3 frames/s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progress_text("Reading frames", c.done, 1024, duration<double>(c.seconds)),
                  c.text);
    }
}

}  // namespace
}  // namespace quorvix
