/*
 * Checks when gathered text reaches standard output, capturing the stream around each step so that
 * a write made too early or twice shows up.
 */
#include "commands/stdout_batch.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvix::commands {
namespace {

TEST(StdoutBatch, WritesOnceFullAndWhenFlushed) {
    StdoutBatch batch(8);
    ::testing::internal::CaptureStdout();
    // Seven bytes stay below the batch size of eight, so nothing is written yet.
    batch.text() += "1234567";
    ASSERT_TRUE(batch.write_when_full());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    ::testing::internal::CaptureStdout();
    // Nine bytes now pass the limit, and all nine go out, not just the first eight.
    batch.text() += "89";
    ASSERT_TRUE(batch.write_when_full());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "123456789");
    EXPECT_TRUE(batch.text().empty());

    ::testing::internal::CaptureStdout();
    batch.text() += "end\n";
    ASSERT_TRUE(batch.write_when_full());
    ASSERT_TRUE(batch.flush());
    ASSERT_TRUE(batch.flush());  // nothing left: nothing written twice
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "end\n");
}

TEST(StdoutBatch, WithoutABatchSizeEveryTextIsWrittenAtOnce) {
    // No size is below zero, so each call flushes.
    StdoutBatch batch(0);
    ::testing::internal::CaptureStdout();
    batch.text() += "a.srm: ok\n";
    ASSERT_TRUE(batch.write_when_full());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "a.srm: ok\n");
}

}  // namespace
}  // namespace quorvix::commands
