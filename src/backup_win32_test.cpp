/*
 * Checks with wide Windows paths that backup_path appends its suffix to the whole path, trailing
 * separator or not.
 */
#include <gtest/gtest.h>

#include "backup.h"

namespace quorvix {
namespace {

TEST(BackupPathWindows, AppendsTheSuffixToTheFileName) {
    EXPECT_EQ(backup_path(L"D:\\saves\\card.srm").native(), L"D:\\saves\\card.srm.quorvix-bak");
    EXPECT_EQ(backup_path(L"D:\\saves\\").native(), L"D:\\saves\\.quorvix-bak");
}

}  // namespace
}  // namespace quorvix
