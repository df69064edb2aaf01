/*
 * Checks how the bytes of CONFIG.DAT become a HostConfig, in two stages. The first tests hand
 * in-memory images to decode_host_config and look at single fields: filled, unterminated and cut
 * at each possible length. The later ones write files into a scratch BBS and call
 * load_host_config, which also resolves the data directory to a full DOS path and lets an
 * ARCHIVER.DAT there replace the archiver table. Most of those reuse one HostConfig for several
 * loads, so a value left over from an earlier load would show up. bbs.start() comes before the
 * files are written and loaded.
 */
#include "host/host_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/testing/faults.h"
#include "testsupport/scratch_bbs.h"

namespace {

// The decoder takes unsigned bytes while the images are built as std::string. The pointer is good
// only as long as the string lives and is not changed.
const unsigned char* bytes_of(const std::string& image) {
    return reinterpret_cast<const unsigned char*>(image.data());
}

// One entry for each of CONFIG.DAT's four slots, in table order; the tests index it beside
// config.archivers.
const std::vector<std::pair<std::string, std::string>> kArchivers = {
    {"ZIP", "PKUNZIP -o %1 %2"},
    {"ARJ", "ARJ e %1 %2"},
    {"LZH", "LHA e %1 %2"},
    {"ARC", "PKXARC %1 %2"},
};

}  // namespace

// The 0xAA handed to config_dat is the filler: a field read from a wrong offset, or past its
// terminator, would pick up those bytes and no longer equal the plain text.
TEST(HostConfig, DecodesOnlyItsFieldsFromAFilledImage) {
    std::string image = config_dat("C:\\BBS\\DATA\\", kArchivers, 0xAA);
    HostConfig config = decode_host_config(bytes_of(image), image.size());
    EXPECT_STREQ(config.data_directory, "C:\\BBS\\DATA\\");
    for (size_t i = 0; i < kArchiverCount; ++i) {
        EXPECT_STREQ(config.archivers[i].extension, kArchivers[i].first.c_str()) << i;
        EXPECT_STREQ(config.archivers[i].command, kArchivers[i].second.c_str()) << i;
    }
}

// With no NUL anywhere in the image, each field must still end inside its own array: 80 characters
// of the 81-byte directory, 3 of the 4-byte extension, 31 of the 32-byte command.
TEST(HostConfig, UnterminatedFieldsAreCutToTheirCapacity) {
    std::string image(kHostConfigSize, static_cast<char>(0xAA));
    HostConfig config = decode_host_config(bytes_of(image), image.size());
    EXPECT_EQ(std::string(config.data_directory), std::string(kDataDirectorySize - 1, '\xAA'));
    // A slot counts as soon as it is in the table, whatever it holds, so the decoder reports all
    // four.
    ASSERT_EQ(config.archiver_count, kArchiverCount);
    for (size_t i = 0; i < kArchiverCount; ++i) {
        const ArchiverEntry& archiver = config.archivers[i];
        EXPECT_EQ(std::string(archiver.extension), std::string(kArchiverExtensionSize - 1, '\xAA'));
        EXPECT_EQ(std::string(archiver.command), std::string(kArchiverCommandSize - 1, '\xAA'));
    }
}

TEST(HostConfig, AShortImageCountsAsZeroFilled) {
    const std::string full = config_dat("C:\\BBS\\DATA\\", kArchivers, 0xAA);
    const HostConfig whole = decode_host_config(bytes_of(full), full.size());
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        // The prefix is copied into a vector of exactly cut bytes, so the decoder gets no valid
        // bytes behind the size it is told. A cut of 0 gives an empty vector, whose data() may be
        // null.
        std::vector<unsigned char> prefix(full.begin(), full.begin() + static_cast<long>(cut));
        HostConfig config = decode_host_config(prefix.data(), prefix.size());
        // Each field is the part of the whole field that lies inside the image.
        auto expected = [&](size_t offset, const char* text) {
            // With the directory at offset 204, a cut at 204 or less leaves nothing and a cut at
            // 206 leaves "C:". Past the end of the text substr returns all of it.
            return cut <= offset ? std::string() : std::string(text).substr(0, cut - offset);
        };
        ASSERT_EQ(config.data_directory, expected(kDataDirectoryOffset, whole.data_directory))
            << "cut at " << cut;
        for (size_t i = 0; i < kArchiverCount; ++i) {
            // Entry 1 starts at 4811 + 100 = 4911, so a cut at 4913 leaves "AR" of its extension
            // "ARJ" and nothing of its command, which starts at 4947.
            size_t entry = kArchiverTableOffset + i * kArchiverEntrySize;
            ASSERT_EQ(config.archivers[i].extension,
                      expected(entry + kArchiverExtensionOffset, whole.archivers[i].extension))
                << "cut at " << cut;
            ASSERT_EQ(config.archivers[i].command,
                      expected(entry + kArchiverCommandOffset, whole.archivers[i].command))
                << "cut at " << cut;
        }
    }
}

TEST(HostConfig, LoadsConfigDatFromTheCurrentDirectory) {
    HostConfig host_config;
    ScratchBbs bbs;
    bbs.start();
    // The arrays of host_config are still uninitialised here, so the empty directory checked next
    // must come from the failed load itself.
    EXPECT_EQ(load_host_config(host_config), -1);
    EXPECT_STREQ(host_config.data_directory, "");

    // Bytes past the record are not read; the name is found in any case.
    bbs.write(bbs.bbs() / "config.dat",
              config_dat("C:\\BBS\\DATA\\", kArchivers) + std::string(100, 'x'));
    EXPECT_EQ(load_host_config(host_config), 0);
    EXPECT_STREQ(host_config.data_directory, "C:\\BBS\\DATA\\");
    EXPECT_STREQ(host_config.archivers[3].command, "PKXARC %1 %2");

    // A later failed load leaves nothing of the earlier record behind.
    std::filesystem::remove(bbs.bbs() / "config.dat");
    EXPECT_EQ(load_host_config(host_config), -1);
    EXPECT_STREQ(host_config.data_directory, "");
    EXPECT_STREQ(host_config.archivers[0].extension, "");
}

// The pass runs in the import directory: a data directory given relative to the BBS's main
// directory (or none at all, in a short CONFIG.DAT) must never be looked for there.
TEST(HostConfig, ARelativeDataDirectoryStartsFromTheMainDirectory) {
    HostConfig host_config;
    // The main directory is C:\bbs\, 7 characters. With 72 letters and a backslash the result is
    // 80 characters and just fits the 81-byte field with its NUL; one letter more makes 81 and the
    // load fails, although the stored text alone would have fitted.
    static const struct {
        std::string stored;
        int result;
        std::string loaded;
    } cases[] = {
        {"C:\\BBS\\DATA\\", 0, "C:\\BBS\\DATA\\"},
        {"d:\\data\\", 0, "d:\\data\\"},
        {"DATA\\", 0, "C:\\bbs\\DATA\\"},
        {"", 0, "C:\\bbs\\"},
        {"\\WWIV\\DATA\\", 0, "C:\\WWIV\\DATA\\"},
        {"data", 0, "C:\\bbs\\data\\"},
        {"C:\\BBS\\DATA", 0, "C:\\BBS\\DATA\\"},
        {"/home/bbs/data/", 0, "C:\\home\\bbs\\data\\"},
        {"/home/bbs/data", 0, "C:\\home\\bbs\\data\\"},
        {"d:/wwiv/data", 0, "d:\\wwiv\\data\\"},
        {"D:", 0, "D:"},
        {"D:DATA", 0, "D:DATA\\"},
        {std::string(72, 'D') + "\\", 0, "C:\\bbs\\" + std::string(72, 'D') + "\\"},
        {std::string(73, 'D') + "\\", -1, ""},
    };
    ScratchBbs bbs;
    bbs.start();
    for (const auto& c : cases) {
        bbs.write(bbs.bbs() / "CONFIG.DAT", config_dat(c.stored, kArchivers));
        EXPECT_EQ(load_host_config(host_config), c.result) << c.stored;
        // The failing last case follows a successful one in the same record, so its empty
        // directory also proves that the old path was wiped.
        EXPECT_EQ(host_config.data_directory, c.loaded) << c.stored;
    }
    // A short file holds no data directory.
    bbs.write(bbs.bbs() / "CONFIG.DAT", config_dat("C:\\BBS\\DATA\\", kArchivers).substr(0, 100));
    // The directory's offset, 204, lies past the 100 bytes written. It decodes as empty and
    // resolves to the main directory, as the empty case in the table does; a short file is not an
    // error.
    EXPECT_EQ(load_host_config(host_config), 0);
    EXPECT_STREQ(host_config.data_directory, "C:\\bbs\\");
}

TEST(HostConfig, AReadErrorCountsAsAFileThatCannotBeOpened) {
    HostConfig host_config;
    ScratchBbs bbs;
    bbs.start();
    bbs.write(bbs.bbs() / "CONFIG.DAT", config_dat("C:\\BBS\\DATA\\", kArchivers));
    // The file exists and only reading it fails. The result must be the same as for a missing
    // file, with no partly decoded record.
    dos_fail_operation_on(DosOperation::read, "config.dat");
    EXPECT_EQ(load_host_config(host_config), -1);
    EXPECT_STREQ(host_config.data_directory, "");
    EXPECT_STREQ(host_config.archivers[0].extension, "");
}

// WWIV 5 on Linux writes Unix paths and runs without any drive variable: drive C is "/", and the
// data directory must be where the Unix path says.
TEST(HostConfig, AUnixDataDirectoryIsThatDirectoryOnTheStartDrive) {
    HostConfig host_config;
    ScratchBbs bbs;
    bbs.start();
    dos_start_for_tests({{'C', bbs.root().string()}}, (bbs.root() / "home/bbs").string());
    bbs.write(bbs.root() / "home/bbs/CONFIG.DAT", config_dat("/home/bbs/data", kArchivers));
    bbs.write(bbs.root() / "home/bbs/data/dirs.dat", "table");
    ASSERT_EQ(load_host_config(host_config), 0);
    EXPECT_STREQ(host_config.data_directory, "C:\\home\\bbs\\data\\");
    // The name is asked for in capitals and the file was written in small letters: the lookup must
    // return the spelling on disk.
    EXPECT_EQ(dos_host_path(std::string(host_config.data_directory) + "DIRS.DAT"),
              (bbs.root() / "home/bbs/data/dirs.dat").string());
    EXPECT_EQ(host_directory_path(host_config.main_directory, "/srv/files/utils"),
              "C:\\srv\\files\\utils\\");
    // Without a leading separator the path goes below the main directory, unlike /srv/files/utils
    // above, which keeps only its drive.
    EXPECT_EQ(host_directory_path(host_config.main_directory, "files/utils/"),
              "C:\\home\\bbs\\files\\utils\\");
    EXPECT_EQ(host_directory_path(host_config.main_directory, ""), "C:\\home\\bbs\\");
}

// WWIV 4.30 and later keep their archivers in ARCHIVER.DAT; WWIV 5.6 leaves CONFIG.DAT's table
// empty.
TEST(HostConfig, ArchiverDatInTheDataDirectoryGivesTheArchivers) {
    HostConfig host_config;
    ScratchBbs bbs;
    bbs.start();
    bbs.write(bbs.bbs() / "CONFIG.DAT", config_dat("DATA", kArchivers));
    const std::string long_command = "unzip -qq -o -C %1 " + std::string(30, 'x');  // 49 characters
    // Only slots 0, 3 and 14 are filled. The loader must close the gaps, so they arrive as
    // archivers 0, 1 and 2 with a count of 3.
    std::vector<ArchiverDefinition> table(15);
    table[0] = {"Zip", "ZIP", long_command};
    table[3] = {"Rar", "RAR", "unrar e %1 %2"};
    table[14] = {"Seven", "7Z", "7z e %1 %2"};
    bbs.write(bbs.data() / "archiver.dat", archiver_dat(table));

    ASSERT_EQ(load_host_config(host_config), 0);
    ASSERT_EQ(host_config.archiver_count, 3u);
    EXPECT_STREQ(host_config.archivers[0].extension, "ZIP");
    // 49 characters is the most an ARCHIVER.DAT command holds, well past the 31 of CONFIG.DAT's
    // field, so a copy sized for the latter would cut it.
    EXPECT_EQ(host_config.archivers[0].command, long_command);
    EXPECT_STREQ(host_config.archivers[1].extension, "RAR");
    EXPECT_STREQ(host_config.archivers[1].command, "unrar e %1 %2");
    EXPECT_STREQ(host_config.archivers[2].extension, "7Z");
    // Nothing of CONFIG.DAT's table is left behind the file's.
    EXPECT_STREQ(host_config.archivers[3].extension, "");

    // An empty file is a host without archivers.
    bbs.write(bbs.data() / "archiver.dat", "");
    ASSERT_EQ(load_host_config(host_config), 0);
    // The four archivers of CONFIG.DAT must not come back here: a file that can be read replaces
    // them even when it lists none.
    EXPECT_EQ(host_config.archiver_count, 0u);

    // One that cannot be read leaves CONFIG.DAT's.
    dos_fail_operation_on(DosOperation::read, "archiver.dat");
    ASSERT_EQ(load_host_config(host_config), 0);
    ASSERT_EQ(host_config.archiver_count, kArchiverCount);
    EXPECT_STREQ(host_config.archivers[0].command, "PKUNZIP -o %1 %2");
}
