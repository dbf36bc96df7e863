/*
 * Checks the file tests against real files, directories and symbolic links in a temporary
 * directory, and the allocation helpers for copying, zeroing and their edge sizes.
 */
#include "platform/hb.h"
#include "port/testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

TEST(HbFileTests, TellFilesFromDirectories) {
    port::testing::TempDir tmp;
    tmp.Write("d/f.txt", "x");
    std::filesystem::create_symlink(tmp / "d/f.txt", tmp / "link");
    std::filesystem::create_symlink(tmp / "d", tmp / "dlink");
    // The target is never created, so following the link fails and the path counts as neither file
    // nor directory.
    std::filesystem::create_symlink(tmp / "gone", tmp / "dangling");
    struct Case {
        std::string path;
        int file, dir;
    } cases[] = {
        {tmp / "d/f.txt", 1, 0},  {tmp / "d", 0, 1},
        {tmp / "link", 1, 0},     {tmp / "dlink", 0, 1},
        {tmp / "dangling", 0, 0}, {tmp / "missing", 0, 0},
        {tmp / "d\\f.txt", 1, 0}, {"", 0, 0},
    };
    // Results are compared as zero or non-zero, since the functions promise no particular true
    // value.
    for (const Case& c : cases) {
        EXPECT_EQ(hbFileExists(c.path.c_str()) != 0, c.file != 0) << c.path;
        EXPECT_EQ(hbFileIsDirectory(c.path.c_str()) != 0, c.dir != 0) << c.path;
    }
    EXPECT_EQ(hbFileExists(nullptr), 0);
    EXPECT_EQ(hbFileIsDirectory(nullptr), 0);
}

TEST(HbAllocation, CopiesAndZeroes) {
    char* copy = hbCopyString("origin cell");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "origin cell");
    hbFree(copy);
    EXPECT_EQ(hbCopyString(nullptr), nullptr);

    auto* block = static_cast<unsigned char*>(hbCalloc(4, 8));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(block[i], 0);
    hbFree(block);
    void* empty = hbCalloc(0, 8);
    EXPECT_NE(empty, nullptr);
    hbFree(empty);
    // The product does not fit in size_t; the division check must refuse it before a wrapped size
    // reaches calloc.
    EXPECT_EQ(hbCalloc(static_cast<size_t>(-1) / 2, 4), nullptr);
    hbFree(nullptr);
}

} // namespace
