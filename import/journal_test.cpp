#include "import/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/bytes.h"
#include "platform/dos_testing.h"
#include "testsupport/scratch_bbs.h"

namespace {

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
    if (extended)
        import.ext_text = std::string("line one\r\nline two\0with a NUL\r\n", 31);
    import.replaced = {"FNEWS49 .ZIP", "FNEWS48 .ZIP"};
    return import;
}

void expect_same(const PlannedImport& a, const PlannedImport& b) {
    EXPECT_EQ(a.tic_path, b.tic_path);
    EXPECT_EQ(a.source_path, b.source_path);
    EXPECT_EQ(a.download_directory, b.download_directory);
    EXPECT_EQ(a.file_name, b.file_name);
    EXPECT_EQ(a.listing_path, b.listing_path);
    EXPECT_EQ(a.ext_path, b.ext_path);
    unsigned char left[kUploadRecordSize], right[kUploadRecordSize];
    encode_upload_record(a.record, left);
    encode_upload_record(b.record, right);
    EXPECT_EQ(std::string(left, left + sizeof left), std::string(right, right + sizeof right));
    EXPECT_EQ(a.has_ext_text, b.has_ext_text);
    EXPECT_EQ(a.ext_text, b.ext_text);
    EXPECT_EQ(a.replaced, b.replaced);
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
    EXPECT_EQ(encode_journal(*decoded), bytes);
}

// A journal is acted on only when it is whole: cut at any length or with any byte changed, it is
// no journal.
TEST(Journal, CutOrDamagedIsNeverTakenForOne) {
    Journal journal;
    journal.imports = {sample_import("FNEWS50.ZIP", true)};
    const std::vector<unsigned char> bytes = encode_journal(journal);
    for (size_t length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE(decode_journal(bytes.data(), length)) << "cut at " << length;
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::vector<unsigned char> damaged = bytes;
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
    bbs.write(bbs.data() / "KESTRAN.JNL", bytes.substr(0, bytes.size() - 1));
    EXPECT_EQ(read_journal(path, journal), JournalState::damaged);
    EXPECT_TRUE(remove_journal(path));
    EXPECT_EQ(read_journal(path, journal), JournalState::absent);
}

}  // namespace
