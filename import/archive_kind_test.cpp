/*
 * Checks which leading bytes are taken for which archive kind, first on byte strings in memory,
 * then on files in a scratch import directory opened by their DOS paths.
 */
#include "import/archive_kind.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/faults.h"
#include "testsupport/archives.h"
#include "testsupport/scratch_bbs.h"

namespace {

// The size goes along with the pointer, so NUL bytes inside a signature count and a cut one is
// seen as short.
const char* kind_of(const std::string& bytes) {
    return archive_extension_by_content(reinterpret_cast<const unsigned char*>(bytes.data()),
                                        bytes.size());
}

// EXPECT_EQ on two const char* would compare addresses, and a std::string cannot be built from
// null.
std::string text_of(const char* extension) {
    return extension == nullptr ? "(none)" : extension;
}

TEST(ArchiveKind, KnowsTheSignatures) {
    // Bytes holding a NUL need the explicit length: without it the first row would end after five
    // bytes. The ARC rows bracket the second byte: 1, 8 and 11 are accepted, 0 and 12 are not.
    static const struct {
        std::string bytes;
        const char* kind;  // null: none
    } cases[] = {
        {std::string("PK\x03\x04\x14\x00", 6), "ZIP"},
        {std::string("PK\x05\x06", 4), nullptr},  // an empty zip holds no description
        {std::string("\x60\xEA\x2A\x00", 4), "ARJ"},
        {std::string("\xEA\x60", 2), nullptr},
        {std::string("\x24\x8C-lh5-\x10", 8), "LZH"},
        {std::string("\x24\x8C-lh0-", 7), "LZH"},
        {std::string("\x24\x8C-lh5", 6), nullptr},  // cut before the closing "-"
        {std::string("\x24\x8C-lz5-", 7), nullptr},
        {std::string("\x1A\x01", 2), "ARC"},
        {std::string("\x1A\x08NAME", 6), "ARC"},
        {std::string("\x1A\x0B", 2), "ARC"},
        {std::string("\x1A\x00", 2), nullptr},
        {std::string("\x1A\x0C", 2), nullptr},
        {std::string("\x1A", 1), nullptr},
        {std::string("Rar!\x1A\x07\x00", 7), "RAR"},
        {std::string("rar!", 4), nullptr},
        {std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8), "7Z"},
        {std::string("7z\xBC\xAF\x27", 5), nullptr},
        {std::string("PK\x03", 3), nullptr},
        {"", nullptr},
        {"plain text", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(kind_of(c.bytes)), text_of(c.kind)) << testing::PrintToString(c.bytes);
}

TEST(ArchiveKind, ReadsTheFirstBytesOfAFile) {
    ScratchBbs bbs;
    bbs.start();
    ASSERT_TRUE(require_tool("zip"));
    ASSERT_TRUE(make_zip(bbs.import_dir() / "nodediff.a58", {{"NODEDIFF.058", "diff", ""}}));
    EXPECT_EQ(text_of(archive_extension_of_file("D:\\FIDO\\IN\\NODEDIFF.A58")), "ZIP");

    // A single byte, the first of "Rar!": a file shorter than any signature gives null.
    bbs.write(bbs.import_dir() / "short", "R");
    EXPECT_EQ(text_of(archive_extension_of_file("D:\\FIDO\\IN\\SHORT")), "(none)");
    bbs.write(bbs.import_dir() / "empty", "");
    EXPECT_EQ(text_of(archive_extension_of_file("D:\\FIDO\\IN\\EMPTY")), "(none)");
    EXPECT_EQ(text_of(archive_extension_of_file("D:\\FIDO\\IN\\MISSING")), "(none)");

    // The same file gave "ZIP" above, so null here comes from the failed read and not from its
    // bytes.
    dos_fail_operation_on(DosOperation::read, "nodediff.a58");
    EXPECT_EQ(text_of(archive_extension_of_file("D:\\FIDO\\IN\\NODEDIFF.A58")), "(none)");
}

}  // namespace
