#include "import/crc32.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/faults.h"
#include "testsupport/host_files.h"
#include "testsupport/scratch_bbs.h"

namespace {

std::string varied_bytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    return bytes;
}

}  // namespace

TEST(Crc32, KnownVectors) {
    static const struct {
        std::string text;
        uint32_t crc;
    } cases[] = {
        {"", 0x00000000},
        {"a", 0xE8B7BE43},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
        {std::string(32, '\0'), 0x190A55AD},
        {std::string(32, '\xFF'), 0xFF6CAB0B},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crc32_update(0, c.text.data(), c.text.size()), c.crc) << c.text;
        EXPECT_EQ(bitwise_crc32(c.text), c.crc) << c.text;
    }
}

TEST(Crc32, UpdatesChainAtEverySplit) {
    const std::string text = varied_bytes(300);
    const uint32_t whole = bitwise_crc32(text);
    for (size_t split = 0; split <= text.size(); ++split) {
        uint32_t crc = crc32_update(0, text.data(), split);
        crc = crc32_update(crc, text.data() + split, text.size() - split);
        ASSERT_EQ(crc, whole) << "split at " << split;
    }
}

TEST(Crc32, WholeFilesAcrossBlockBoundaries) {
    ScratchBbs bbs;
    bbs.start();
    for (size_t size :
         {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{200000}}) {
        const std::string bytes = varied_bytes(size);
        bbs.write(bbs.import_dir() / "FOO.ZIP", bytes);
        std::optional<uint32_t> crc = crc32_of_file("D:\\FIDO\\IN\\FOO.ZIP");
        ASSERT_TRUE(crc.has_value()) << size;
        EXPECT_EQ(*crc, bitwise_crc32(bytes)) << size;
    }
}

TEST(Crc32, AFileThatCannotBeReadHasNoCrc) {
    ScratchBbs bbs;
    bbs.start();
    EXPECT_FALSE(crc32_of_file("D:\\FIDO\\IN\\GONE.ZIP").has_value());

    bbs.write(bbs.import_dir() / "FOO.ZIP", varied_bytes(150000));
    dos_fail_operation_on(DosOperation::read, "foo.zip");
    EXPECT_FALSE(crc32_of_file("D:\\FIDO\\IN\\FOO.ZIP").has_value());
    // Operations count from the reset: the open, the first read, then the read that fails.
    dos_reset_faults();
    dos_fail_operation(3, false);
    EXPECT_FALSE(crc32_of_file("D:\\FIDO\\IN\\FOO.ZIP").has_value());
}

// The CRC of a TIC is taken from the blocks its text reader was given, then from what the reader
// left unread after a byte 26: together they must be the whole file's, wherever the 26 stands.
TEST(Crc32, TextReadBlocksAndTheRestMakeTheWholeFile) {
    ScratchBbs bbs;
    bbs.start();
    for (size_t end_of_text :
         {size_t{0}, size_t{10}, size_t{65535}, size_t{65536}, size_t{70000}, size_t{200000}}) {
        std::string bytes;
        while (bytes.size() < 200000)
            bytes += "Desc line " + std::to_string(bytes.size()) + "\r\n";
        bytes.resize(200000);
        if (end_of_text < bytes.size())
            bytes[end_of_text] = 26;
        bbs.write(bbs.import_dir() / "FOO.TIC", bytes);

        uint32_t crc = 0;
        size_t seen = 0;
        DosTextStream stream;
        stream.on_read = [&](const char* block, size_t count) {
            crc = crc32_update(crc, block, count);
            seen += count;
        };
        stream.file = dos_open_read("D:\\FIDO\\IN\\FOO.TIC");
        ASSERT_NE(stream.file, kNoFile);
        char piece[100];
        while (dos_read_text_piece(stream, piece, sizeof piece)) {
        }
        EXPECT_LT(seen, end_of_text + 65537) << "read on past the end of the text";
        std::optional<uint32_t> whole = crc32_of_rest(crc, stream.file);
        dos_close(stream.file);
        ASSERT_TRUE(whole.has_value()) << end_of_text;
        EXPECT_EQ(*whole, bitwise_crc32(bytes)) << end_of_text;
    }
}

// A short read ends the file: the text reader then says it read the file whole, and its blocks
// alone give the whole file's CRC; after a byte 26 in a longer file, the rest is still to read.
TEST(Crc32, AFileTheTextReaderReadWholeNeedsNoRest) {
    ScratchBbs bbs;
    bbs.start();
    static const struct {
        size_t size;
        size_t end_of_text;  // where a byte 26 stands; size: none
        bool read_whole;
    } cases[] = {
        {0, 0, true},         {300, 300, true},   {300, 10, true},        {65535, 10, true},
        {65536, 65536, true}, {65536, 10, false}, {140000, 140000, true}, {140000, 70000, false},
    };
    for (const auto& c : cases) {
        std::string bytes;
        while (bytes.size() < c.size)
            bytes += "Desc line " + std::to_string(bytes.size()) + "\r\n";
        bytes.resize(c.size);
        if (c.end_of_text < bytes.size())
            bytes[c.end_of_text] = 26;
        bbs.write(bbs.import_dir() / "FOO.TIC", bytes);
        uint32_t crc = 0;
        DosTextStream stream;
        stream.on_read = [&](const char* block, size_t count) {
            crc = crc32_update(crc, block, count);
        };
        stream.file = dos_open_read("D:\\FIDO\\IN\\FOO.TIC");
        ASSERT_NE(stream.file, kNoFile);
        char piece[100];
        while (dos_read_text_piece(stream, piece, sizeof piece)) {
        }
        EXPECT_EQ(stream.file_read_whole, c.read_whole) << c.size << ", 26 at " << c.end_of_text;
        std::optional<uint32_t> whole =
            stream.file_read_whole ? crc : crc32_of_rest(crc, stream.file);
        dos_close(stream.file);
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(*whole, bitwise_crc32(bytes)) << c.size << ", 26 at " << c.end_of_text;
    }
}

// A TIC's recorded size is the count of the bytes its CRC covers: those the text reader was given
// and those read after it stopped at a byte 26.
TEST(Crc32, TheRestCountsTheBytesItReads) {
    ScratchBbs bbs;
    bbs.start();
    for (size_t end_of_text : {size_t{0}, size_t{10}, size_t{65536}, size_t{140000}}) {
        std::string bytes(140000, 'x');
        if (end_of_text < bytes.size())
            bytes[end_of_text] = 26;
        bbs.write(bbs.import_dir() / "FOO.TIC", bytes);
        int64_t size = 0;
        DosTextStream stream;
        stream.on_read = [&](const char*, size_t count) { size += static_cast<int64_t>(count); };
        stream.file = dos_open_read("D:\\FIDO\\IN\\FOO.TIC");
        ASSERT_NE(stream.file, kNoFile);
        char piece[100];
        while (dos_read_text_piece(stream, piece, sizeof piece)) {
        }
        std::optional<uint32_t> whole = crc32_of_rest(0, stream.file, size);
        dos_close(stream.file);
        ASSERT_TRUE(whole.has_value()) << end_of_text;
        EXPECT_EQ(size, 140000) << "26 at " << end_of_text;
    }
}
