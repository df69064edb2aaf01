/*
 * Checks that a journal of imports survives encoding, decoding and the trip through the data
 * directory, and that bytes which are no whole journal are refused. The tests build their imports
 * with sample_import and compare them field by field with expect_same. version_one_journal lays
 * out the older format by hand, so there the decoder is held to a layout spelled out here and not
 * to what encode_journal writes. Only the last test touches files, and it starts its ScratchBbs
 * before it uses a path.
 */
#include "import/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/bytes.h"
#include "import/crc32.h"
#include "platform/dos_testing.h"
#include "testsupport/scratch_bbs.h"

namespace {

// The values stretch the format: the source size 0x123456789 needs more than 32 bits, the TIC is
// known although its CRC is 0, and the description holds a byte above 0x7F. The TIC path, the
// source path and file_name follow file, while the record's own name is FNEWS50 .ZIP whatever file
// is.
PlannedImport sample_import(const std::string& file, bool extended) {
    PlannedImport import;
    import.tic_path = "D:\\FIDO\\IN\\" + file + ".TIC";
    import.source_path = "D:\\FIDO\\IN\\" + file;
    import.download_directory = "C:\\FILES\\NEWS\\";
    import.file_name = file;
    import.listing_path = "C:\\BBS\\DATA\\FNEWS.dir";
    import.ext_path = "C:\\BBS\\DATA\\FNEWS.ext";
    copy_text(import.record.file_name, sizeof import.record.file_name, "FNEWS50 .ZIP");
    copy_text(import.record.description, sizeof import.record.description, "News \xB0 in CP437");
    import.record.size = 12345;
    import.record.upload_time = 1766400000;
    import.has_ext_text = extended;
    // The explicit length of 31 keeps what follows the NUL; built from the pointer alone, the
    // string would end after 18 characters. When extended is false the text stays empty, in step
    // with has_ext_text.
    if (extended)
        import.ext_text = std::string("line one\r\nline two\0with a NUL\r\n", 31);
    import.replaced = {"FNEWS49 .ZIP", "FNEWS48 .ZIP"};
    import.source = {true, 0x123456789LL, 0xCAFEF00D, 0xFEDCBA9876543210ull, 0x0102030405060708ull};
    import.tic = {true, 200, 0, 64768, 4242};
    return import;
}

void expect_same(const PlannedImport& a, const PlannedImport& b) {
    EXPECT_EQ(a.tic_path, b.tic_path);
    EXPECT_EQ(a.source_path, b.source_path);
    EXPECT_EQ(a.download_directory, b.download_directory);
    EXPECT_EQ(a.file_name, b.file_name);
    EXPECT_EQ(a.listing_path, b.listing_path);
    EXPECT_EQ(a.ext_path, b.ext_path);
    // The records are compared by their encoded bytes, the form in which they are stored.
    unsigned char left[kUploadRecordSize], right[kUploadRecordSize];
    encode_upload_record(a.record, left);
    encode_upload_record(b.record, right);
    EXPECT_EQ(std::string(left, left + sizeof left), std::string(right, right + sizeof right));
    EXPECT_EQ(a.has_ext_text, b.has_ext_text);
    EXPECT_EQ(a.ext_text, b.ext_text);
    EXPECT_EQ(a.replaced, b.replaced);
    for (auto [left_file, right_file] :
         {std::pair{&a.source, &b.source}, std::pair{&a.tic, &b.tic}}) {
        EXPECT_EQ(left_file->known, right_file->known);
        EXPECT_EQ(left_file->size, right_file->size);
        EXPECT_EQ(left_file->crc, right_file->crc);
        EXPECT_EQ(left_file->device, right_file->device);
        EXPECT_EQ(left_file->inode, right_file->inode);
    }
}

void append_u32(std::string& out, uint32_t value) {
    unsigned char bytes[4];
    put_u32le(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

// The length goes first as four little-endian bytes, so a text may hold NULs, and an empty one is
// just four zero bytes.
void append_string(std::string& out, const std::string& text) {
    append_u32(out, static_cast<uint32_t>(text.size()));
    out += text;
}

// A journal as a run of the version before recorded it: no identities of the files.
std::string version_one_journal(const PlannedImport& import) {
    // The length of 16 takes in the closing 0x1A but not the literal's NUL, which puts the version
    // at offset 16.
    std::string out("KESTRAN journal\x1A", 16);
    // First the version, then the number of imports; both are 1 here.
    append_u32(out, 1);
    append_u32(out, 1);
    for (const std::string* text :
         {&import.tic_path, &import.source_path, &import.download_directory, &import.file_name,
          &import.listing_path, &import.ext_path})
        append_string(out, *text);
    unsigned char record[kUploadRecordSize];
    encode_upload_record(import.record, record);
    out.append(reinterpret_cast<const char*>(record), kUploadRecordSize);
    out += import.has_ext_text ? '\1' : '\0';
    append_string(out, import.ext_text);
    append_u32(out, static_cast<uint32_t>(import.replaced.size()));
    for (const std::string& name : import.replaced)
        append_string(out, name);
    // The checksum covers everything before it: it is computed before append_u32 adds its own four
    // bytes.
    append_u32(out, crc32_update(0, out.data(), out.size()));
    return out;
}

TEST(Journal, RoundTripsEveryField) {
    Journal journal;
    journal.imports = {sample_import("FNEWS50.ZIP", true), sample_import("NODEDIFF.A58", false)};
    std::vector<unsigned char> bytes = encode_journal(journal);
    std::optional<Journal> decoded = decode_journal(bytes.data(), bytes.size());
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->imports.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        expect_same(decoded->imports[i], journal.imports[i]);
    // Encoding the decoded journal again must give the same bytes, so a stored value lost in
    // decoding shows even if expect_same does not compare it.
    EXPECT_EQ(encode_journal(*decoded), bytes);
}

// A journal left by a run of the version before is still completed; it knows nothing of the files'
// identities, which the completion then checks by the listed size alone.
TEST(Journal, VersionOneIsReadWithTheFilesNotKnown) {
    PlannedImport import = sample_import("FNEWS50.ZIP", true);
    const std::string bytes = version_one_journal(import);
    std::optional<Journal> decoded =
        decode_journal(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->imports.size(), 1u);
    import.source = {};
    import.tic = {};
    expect_same(decoded->imports[0], import);
    std::string other_version = bytes;
    // Offset 16 is the low byte of the version, which becomes 3. The checksum is then worked out
    // again over all but the last four bytes; with the old one the journal could be refused for
    // its checksum, and the test would say nothing about the version.
    other_version[16] = 3;
    const uint32_t crc = crc32_update(0, other_version.data(), other_version.size() - 4);
    put_u32le(reinterpret_cast<unsigned char*>(other_version.data()) + other_version.size() - 4,
              crc);
    EXPECT_FALSE(decode_journal(reinterpret_cast<const unsigned char*>(other_version.data()),
                                other_version.size()));
}

// A journal is acted on only when it is whole: cut at any length or with any byte changed, it is
// no journal.
TEST(Journal, CutOrDamagedIsNeverTakenForOne) {
    Journal journal;
    journal.imports = {sample_import("FNEWS50.ZIP", true)};
    const std::vector<unsigned char> bytes = encode_journal(journal);
    // Runs from no bytes at all up to one byte short of the whole.
    for (size_t length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE(decode_journal(bytes.data(), length)) << "cut at " << length;
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::vector<unsigned char> damaged = bytes;
        // A single flipped bit is the smallest damage possible; each byte gets it in turn, on a
        // fresh copy.
        damaged[at] ^= 0x01;
        EXPECT_FALSE(decode_journal(damaged.data(), damaged.size())) << "byte " << at << " changed";
    }
}

TEST(Journal, WrittenReadAndRemovedInTheDataDirectory) {
    ScratchBbs bbs;
    bbs.start();
    const std::string path = journal_path("C:\\BBS\\DATA\\");
    Journal journal;
    EXPECT_EQ(read_journal(path, journal), JournalState::absent);
    Journal written;
    written.imports = {sample_import("FNEWS50.ZIP", true)};
    ASSERT_TRUE(write_journal(path, written));
    ASSERT_EQ(read_journal(path, journal), JournalState::present);
    ASSERT_EQ(journal.imports.size(), 1u);
    expect_same(journal.imports[0], written.imports[0]);

    std::string bytes = bbs.read(bbs.data() / "KESTRAN.JNL");
    // One missing byte must read as damaged and not as absent, since a caller told absent would go
    // on without completing the imports.
    bbs.write(bbs.data() / "KESTRAN.JNL", bytes.substr(0, bytes.size() - 1));
    EXPECT_EQ(read_journal(path, journal), JournalState::damaged);
    // Removal does not depend on the contents: the damaged journal goes as well.
    EXPECT_TRUE(remove_journal(path));
    EXPECT_EQ(read_journal(path, journal), JournalState::absent);
}

}  // namespace
