// Whole runs over TICs that carry link passwords, CRCs and sizes, and over files that arrive after
// their TIC.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/testing/faults.h"
#include "testsupport/in_process_run.h"
#include "testsupport/pass_screen.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

// Runs the whole program in process on a scratch BBS tree and compares its screen, its import
// directory, its download directory and its listing with what is expected. A test writes TICs and
// files, moves the program's clock through set_age, and calls run, which writes the settings, runs
// the program and returns the console text that follows the fixed opening. The helpers then read
// back what the run left on the host. Console, clock and tree are shared within one test, so a
// loop over cases has to clear what the case before it left behind.
const std::string kClearScreen = "\033[2J\r\n";
// The echo of the area line FIDONEWS=FNEWS.
const std::string kAreaEcho = "''''''ok_to_replace=0   file_or_dir=0   send_ssm=0\n";
const std::string kSettings = "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS\n";

// "123456789" has the CRC-32 CBF43926, "file 328" the CRC-32 00015067.
const std::string kCheckData = "123456789";
const std::string kLeadingZeroData = "file 328";

// In seconds, so the 14 days a TIC may wait for its file are 1209600.
constexpr int64_t kDay = 24 * 60 * 60;

// Folds ASCII letters only, whatever the locale. It serves both for the lower-case names that new
// files get on the host and for finding a password on the screen in any mix of case.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// GoogleTest builds a new fixture object for each TEST_F, so tests share no tree; the cases looped
// over inside one test do.
class ImportChecks : public ::testing::Test {
  protected:
    void SetUp() override {
        bbs.start();
        bbs.write_config();
        bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}});
        // The host directory behind C:\FILES\NEWS\, which the DIRS.DAT record above names as the
        // download path of FNEWS.
        fs::create_directories(news_dir());
    }

    // An empty import directory and download path, and no listing: each case starts from here.
    void start_afresh() const {
        fs::remove_all(bbs.import_dir());
        fs::remove_all(news_dir());
        fs::create_directories(bbs.import_dir());
        fs::create_directories(news_dir());
        // Left in place, the entry of an earlier case would still be counted by listed(), and
        // FOO.ZIP would count as listed already. Removing a file that is not there is no error.
        fs::remove(bbs.data() / "FNEWS.dir");
    }

    // A whole run with these settings; gives what the import pass showed.
    std::string run(const std::string& settings_text) {
        bbs.write_settings(settings_text);
        // A test may call run more than once; what is compared has to come from this run alone.
        bbs.console.clear();
        int status = run_in_process();
        // An EXPECT and not an ASSERT, because an ASSERT returns without a value and does not
        // compile in a function that returns a string.
        EXPECT_TRUE(status == 0 || status == 1) << status;  // 1 when a TIC needs the sysop
        dos_console_flush();
        std::string prefix = kClearScreen + kAreaEcho;
        EXPECT_EQ(bbs.console.substr(0, prefix.size()), prefix);
        // substr throws when it starts beyond the end. With output shorter than the opening, the
        // min gives an empty string, and the comparison above has already reported the failure.
        return bbs.console.substr(std::min(prefix.size(), bbs.console.size()));
    }

    // Writes a TIC for area FIDONEWS and file FOO.ZIP whose modification time lies age seconds
    // before the program's clock.
    void write_tic(const std::string& name, const std::string& extra_lines, int64_t age = 60,
                   const std::string& file = "FOO.ZIP") {
        bbs.write_tic(name, tic_text("FIDONEWS", file, "Foo", "", extra_lines));
        // After the write, since writing the file changes the inode time that set_age reads. Each
        // call also sets the one program clock anew, so with several TICs the last call decides
        // the time for all of them.
        set_age(in(name), age);
    }

    // A TIC's age counts from its arrival here (its inode change time), never from its
    // modification time, which mailers set to the sender's: that is set 30 days further back to
    // show it. The program's clock is set to age seconds after the arrival.
    void set_age(const fs::path& path, int64_t age) {
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        const int64_t arrived = status.st_ctim.tv_sec;
        // With age 60 the modification time lies 30 days and 60 seconds before the arrival. A pass
        // that went by it would find the TIC past its 14 days and give it up, and the test would
        // fail.
        auto sent =
            std::chrono::system_clock::time_point(std::chrono::seconds(arrived - age - 30 * kDay));
        fs::last_write_time(path, std::chrono::file_clock::from_sys(sent));
        // Setting the modification time is itself an inode change, so the arrival time has moved
        // and must be read again. With the first value, an age of exactly 14 days could come out a
        // second too long.
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        // The inode change time cannot be set to a chosen value as the modification time can, so
        // the clock is moved forward and not the file back.
        const int64_t now = status.st_ctim.tv_sec + age;
        // Captured by value, as the clock function is called long after this method has returned.
        // The clock stands still during a run, which makes the limits exact to the second.
        dos_set_clock([now] { return now; });
    }

    // Joins the name as given, without looking for another spelling: in("X.SEC") and in("x.sec")
    // are two different files on the host.
    fs::path in(const std::string& name) const { return bbs.import_dir() / name; }
    fs::path news_dir() const { return bbs.host("c/files/news"); }
    // Placed files have lower-case names on the host, so news("FOO.ZIP") is foo.zip in the
    // download directory.
    fs::path news(const std::string& name) const { return news_dir() / lower(name); }
    std::set<std::string> inbound() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(bbs.import_dir()))
            names.insert(entry.path().filename().string());
        return names;
    }
    // A listing that does not exist counts as 0 entries, which is what cases without an import
    // expect.
    size_t listed() const {
        return parse_listing(bbs.read(bbs.data() / "FNEWS.dir")).entries.size();
    }

    ScratchBbs bbs;
};

// What the screen shows for a run that imports one file. Two of these in a row do not describe two
// files: the copy messages for both come first, then both upload lines.
std::string imported(const std::string& file) {
    return kCopyMessages + uploaded(file);
}

// The TICs of these tests come from 2:280/5 unless a case says otherwise, so TOPAZ9 is the right
// password and BERYL4 is a valid one that belongs to another link.
const std::string kPasswords = "PASSWORD=2:280/5 TOPAZ9\nPASSWORD=2:280/7 BERYL4\n";

// The rows also fix the order of the checks: the password comes before the search for the file,
// and the size before the CRC. With Size 10, 9 bytes and a wrong Crc, the TIC waits for the rest
// and is not set aside as damaged. The waiting limit is strict: at 1209600 seconds the TIC is
// kept, at 1209601 it is given up.
TEST_F(ImportChecks, EachTicIsImportedHeldOrSetAside) {
    // consumed means that the TIC is gone, either because its file was imported or because it
    // waited too long; file_imported tells the two apart.
    enum class Tic { consumed, kept, sec, bad };
    const struct {
        const char* label;
        // Appended to kSettings. With no PASSWORD line at all, passwords are not checked and any
        // Pw value is accepted.
        std::string passwords;
        std::string extra_lines;  // after the Seenby and Path lines
        const char* data;         // the file FOO.ZIP; nullptr: not there
        int64_t tic_age;
        std::string messages;  // after the summary
        Tic tic;
        bool file_imported;  // else untouched in the import directory (or still absent)
    } cases[] = {
        {"no passwords set", "", "Pw WHATEVER\r\n", "foo", 60, imported("FOO.ZIP"), Tic::consumed,
         true},
        {"right password", kPasswords, "Pw TOPAZ9\r\n", "foo", 60, imported("FOO.ZIP"),
         Tic::consumed, true},
        {"password in other case", kPasswords, "Pw tOpAz9\r\n", "foo", 60, imported("FOO.ZIP"),
         Tic::consumed, true},
        {"another link's password", kPasswords, "Pw BERYL4\r\n", "foo", 60,
         set_aside("X.TIC", "wrong password from link '2:280/5'", "x.sec"), Tic::sec, false},
        {"wrong password", kPasswords, "Pw OPAL3\r\n", "foo", 60,
         set_aside("X.TIC", "wrong password from link '2:280/5'", "x.sec"), Tic::sec, false},
        {"a longer password", kPasswords, "Pw TOPAZ99\r\n", "foo", 60,
         set_aside("X.TIC", "wrong password from link '2:280/5'", "x.sec"), Tic::sec, false},
        {"no Pw line", kPasswords, "", "foo", 60,
         set_aside("X.TIC", "no password from link '2:280/5'", "x.sec"), Tic::sec, false},
        {"unknown link", "PASSWORD=2:280/9 TOPAZ9\n", "Pw TOPAZ9\r\n", "foo", 60,
         set_aside("X.TIC", "no password set for link '2:280/5'", "x.sec"), Tic::sec, false},
        {"a password line without password", "PASSWORD=2:280/5\n", "Pw TOPAZ9\r\n", "foo", 60,
         set_aside("X.TIC", "the password set for link '2:280/5' is unusable", "x.sec"), Tic::sec,
         false},
        {"refused before the file is looked for", kPasswords, "Pw OPAL3\r\n", nullptr, 60,
         set_aside("X.TIC", "wrong password from link '2:280/5'", "x.sec"), Tic::sec, false},
        {"CRC right", kPasswords, "Crc CBF43926\r\nPw TOPAZ9\r\n", "123456789", 60,
         imported("FOO.ZIP"), Tic::consumed, true},
        {"CRC in lower-case digits", "", "Crc cbf43926\r\n", "123456789", 60, imported("FOO.ZIP"),
         Tic::consumed, true},
        {"CRC with leading zeros dropped", "", "Crc 15067\r\n", "file 328", 60, imported("FOO.ZIP"),
         Tic::consumed, true},
        {"CRC wrong", "", "Crc CBF43927\r\n", "123456789", 60,
         set_aside("X.TIC", "CRC of 'FOO.ZIP' is CBF43926, the TIC says CBF43927", "x.bad"),
         Tic::bad, false},
        {"CRC of a damaged file", "", "Crc CBF43926\r\n", "123456780", 60,
         set_aside("X.TIC", "CRC of 'FOO.ZIP' is B2288182, the TIC says CBF43926", "x.bad"),
         Tic::bad, false},
        {"a Crc value that is no CRC-32", "", "Crc 0xCBF43926\r\n", "123456789", 60,
         set_aside("X.TIC", "its Crc value is no CRC-32", "x.bad"), Tic::bad, false},
        {"no Crc line", "", "Size 9\r\n", "123456780", 60, imported("FOO.ZIP"), Tic::consumed,
         true},
        {"password checked before the CRC", kPasswords, "Crc 1\r\nPw OPAL3\r\n", "123456789", 60,
         set_aside("X.TIC", "wrong password from link '2:280/5'", "x.sec"), Tic::sec, false},
        {"file not there yet", "", "", nullptr, 60,
         missing("FOO.ZIP") + kept("X.TIC", "its file is not there yet"), Tic::kept, false},
        {"file shorter than Size", "", "Size 10\r\nCrc 1\r\n", "123456789", 60,
         missing("FOO.ZIP") + kept("X.TIC", "its file has 9 of 10 bytes"), Tic::kept, false},
        {"file as long as Size", "", "Size 9\r\nCrc CBF43926\r\n", "123456789", 60,
         imported("FOO.ZIP"), Tic::consumed, true},
        // Longer than its TIC says, it is some other file of that name.
        {"file longer than Size", "", "Size 8\r\n", "123456789", 60,
         set_aside("X.TIC", "'FOO.ZIP' has 9 bytes, the TIC says 8", "x.bad"), Tic::bad, false},
        {"held for exactly 14 days", "", "", nullptr, 14 * kDay,
         missing("FOO.ZIP") + kept("X.TIC", "its file is not there yet"), Tic::kept, false},
        {"held for more than 14 days", "", "", nullptr, 14 * kDay + 1,
         missing("FOO.ZIP") + given_up("X.TIC"), Tic::consumed, false},
        {"a short file after more than 14 days", "", "Size 10\r\n", "123456789", 15 * kDay,
         missing("FOO.ZIP") + given_up("X.TIC"), Tic::consumed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        start_afresh();
        const std::string tic = tic_text("FIDONEWS", "FOO.ZIP", "Foo", "", c.extra_lines);
        bbs.write_tic("X.TIC", tic);
        // Must follow the writing of the TIC, whose inode time it reads.
        set_age(in("X.TIC"), c.tic_age);
        if (c.data != nullptr)
            bbs.write(in("FOO.ZIP"), c.data);

        const std::string shown = run(kSettings + c.passwords);
        // Compares the whole screen, so a message too many fails the case as well as one missing.
        EXPECT_EQ(shown, banner() + summary(summary_of("FIDONEWS", "X.TIC", "FOO.ZIP", "Foo")) +
                             c.messages + kClosing);
        // Searches the full console in lower case, so a password echoed as the TIC spells it, such
        // as tOpAz9, is found too.
        for (const char* password : {"topaz9", "beryl4", "opal3", "whatever"})
            EXPECT_EQ(lower(bbs.console).find(password), std::string::npos) << password;

        EXPECT_EQ(bbs.exists(in("X.TIC")), c.tic == Tic::kept);
        // A renamed TIC gets a lower-case name on the host, as every new name does.
        EXPECT_EQ(bbs.read(in("x.sec")), c.tic == Tic::sec ? tic : "");
        // A file that is not there reads as "", so one comparison checks the content where the TIC
        // was renamed and its absence where it was not.
        EXPECT_EQ(bbs.read(in("x.bad")), c.tic == Tic::bad ? tic : "");
        // A std::string must not be built from a null pointer.
        std::string data = c.data != nullptr ? c.data : "";
        EXPECT_EQ(bbs.read(news("FOO.ZIP")), c.file_imported ? data : "");
        // Together with the line above: an imported file has moved and is no longer in the import
        // directory, any other is still there byte for byte.
        EXPECT_EQ(bbs.read(in("FOO.ZIP")), c.file_imported ? "" : data);
        EXPECT_EQ(listed(), c.file_imported ? 1u : 0u);
    }
}

TEST_F(ImportChecks, ARefusedTicIsNeverProcessedAgain) {
    // An older refused TIC of that name is replaced.
    bbs.write(in("X.SEC"), "an older refused TIC");
    write_tic("X.TIC", "Pw OPAL3\r\n");
    bbs.write(in("FOO.ZIP"), "foo");
    run(kSettings + kPasswords);
    const std::string tic = tic_text("FIDONEWS", "FOO.ZIP", "Foo", "", "Pw OPAL3\r\n");
    EXPECT_EQ(bbs.read(in("X.SEC")), tic);
    // The new name is matched to the existing X.SEC without regard to case. The old file is
    // replaced under its own spelling, and no second file x.sec appears beside it.
    EXPECT_FALSE(bbs.exists(in("x.sec")));

    // Banner and closing without a summary: the renamed TIC is not picked up as a TIC any more,
    // and its file stays where it is.
    EXPECT_EQ(run(kSettings + kPasswords), banner() + kClosing);
    EXPECT_EQ(bbs.read(in("X.SEC")), tic);
    EXPECT_EQ(bbs.read(in("FOO.ZIP")), "foo");
}

// WEATHER is not in the settings, and for such an area the pass deletes TIC and file. The password
// is checked first, so a TIC that fails it does not get as far as that deletion.
TEST_F(ImportChecks, ARefusedTicForAnAreaWithoutDirectoryDeletesNothing) {
    bbs.write_tic("X.TIC", tic_text("WEATHER", "FOO.ZIP", "Foo", "", "Pw OPAL3\r\n"));
    bbs.write(in("FOO.ZIP"), "foo");
    EXPECT_EQ(run(kSettings + kPasswords),
              banner() + summary(summary_of("WEATHER", "X.TIC", "FOO.ZIP", "Foo")) +
                  set_aside("X.TIC", "wrong password from link '2:280/5'", "x.sec") + kClosing);
    EXPECT_EQ(bbs.read(in("FOO.ZIP")), "foo");
    EXPECT_TRUE(bbs.exists(in("x.sec")));
}

// An address or a password cut to fit its field must not pass for the link's own.
TEST_F(ImportChecks, AFromOrPwTooLongForItsFieldMatchesNoLink) {
    // Both values are 31 characters, the length left after cutting. A Pw of 31 P and a Q, or a
    // From of 31 digits 2 and a 3, would equal the configured value once cut, so the pass has to
    // notice that something was cut off.
    const std::string address(31, '2');
    const std::string password(31, 'P');
    const std::string links =
        "PASSWORD=2:280/5 " + password + "\nPASSWORD=" + address + " " + password + "\n";
    const struct {
        const char* label;
        std::string tic;
        std::string reason;
    } cases[] = {
        {"Pw one character longer",
         tic_text("FIDONEWS", "FOO.ZIP", "Foo", "", "Pw " + password + "Q\r\n"),
         "wrong password from link '2:280/5'"},
        {"From one character longer",
         "Area FIDONEWS\r\nFrom " + address + "3\r\nFile FOO.ZIP\r\nPw " + password + "\r\n",
         "no password set for link '" + address + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The download directory and the listing need no clearing here, since neither case imports
        // a file.
        fs::remove_all(bbs.import_dir());
        fs::create_directories(bbs.import_dir());
        bbs.write_tic("X.TIC", c.tic);
        bbs.write(in("FOO.ZIP"), "foo");
        const std::string shown = run(kSettings + links);
        // Only the refusal is looked for, not the whole screen. For the long From it names the
        // address as cut, without the final 3.
        EXPECT_NE(shown.find(set_aside("X.TIC", c.reason, "x.sec")), std::string::npos) << shown;
        EXPECT_EQ(bbs.read(in("x.sec")), c.tic);
        EXPECT_EQ(bbs.read(in("FOO.ZIP")), "foo");
        EXPECT_FALSE(bbs.exists(news("FOO.ZIP")));
    }
}

TEST_F(ImportChecks, ATicWhoseChecksCannotBeCarriedOutStaysAsItIs) {
    const std::string tic =
        tic_text("FIDONEWS", "FOO.ZIP", "Foo", "", "Crc CBF43926\r\nPw OPAL3\r\n");
    bbs.write_tic("X.TIC", tic);
    bbs.write(in("FOO.ZIP"), kCheckData);
    const std::string screen =
        banner() + summary(summary_of("FIDONEWS", "X.TIC", "FOO.ZIP", "Foo"));

    // The refusal stands even though the TIC cannot be renamed: it stays under its own name with
    // its content unchanged, and its file is not imported.
    dos_fail_operation_on(DosOperation::rename, "x.tic");
    EXPECT_EQ(run(kSettings + kPasswords),
              screen + kBoldBlue +
                  "TIC 'X.TIC' refused: wrong password from link '2:280/5'. Could not rename it to "
                  "'x.sec', NOT uploaded!\n\r\n" +
                  kClosing);
    EXPECT_EQ(bbs.read(in("X.TIC")), tic);

    // The file cannot be read for its CRC: the TIC waits, whatever its age.
    dos_reset_faults();
    dos_fail_operation_on(DosOperation::read, "foo.zip");
    // 30 days is well over the limit of 14, yet the TIC is kept: the limit is for files that do
    // not arrive, not for a file that is there and cannot be read.
    set_age(in("X.TIC"), 30 * kDay);
    // Run without PASSWORD lines, so that the wrong Pw no longer ends the checks and the CRC,
    // which needs the file's content, is reached.
    EXPECT_EQ(run(kSettings),
              screen + kept("X.TIC", "its file could not be read: Input/output error") + kClosing);
    EXPECT_EQ(bbs.read(in("X.TIC")), tic);
    EXPECT_EQ(bbs.read(in("FOO.ZIP")), kCheckData);
    EXPECT_EQ(listed(), 0u);
}

// A mixed inbound: a good TIC, one with a wrong password, one whose file was damaged on the way,
// one whose file has not arrived and one whose file is still arriving. A second run after both
// files are complete imports them.
TEST_F(ImportChecks, AMixedInboundAndTheFilesThatArriveLater) {
    // The leading digits make the order of the names the order in which the expected screen shows
    // the TICs.
    write_tic("1GOOD.TIC", "Crc CBF43926\r\nPw TOPAZ9\r\n", 60, "GOOD.ZIP");
    write_tic("2WRONG.TIC", "Pw TOPAZ8\r\n", 60, "WRONG.ZIP");
    write_tic("3DAMAGED.TIC", "Crc CBF43926\r\nPw TOPAZ9\r\n", 60, "DAMAGED.ZIP");
    write_tic("4LATE.TIC", "Crc CBF43926\r\nPw TOPAZ9\r\n", 60, "LATE.ZIP");
    write_tic("5GROWING.TIC", "Size 9\r\nCrc CBF43926\r\nPw TOPAZ9\r\n", 60, "GROWING.ZIP");
    bbs.write(in("GOOD.ZIP"), kCheckData);
    bbs.write(in("WRONG.ZIP"), kCheckData);
    // Nine bytes like the good data and differing only in the last one, so nothing but the CRC can
    // tell that it is damaged.
    bbs.write(in("DAMAGED.ZIP"), "12345678X");
    // 4 of the 9 bytes the TIC announces. Its CRC is wrong too, but a short file is taken as still
    // arriving, so this TIC is kept and not renamed .BAD.
    bbs.write(in("GROWING.ZIP"), "1234");
    const std::string settings_text = kSettings + kPasswords;

    // GOOD.ZIP's copy and upload messages come after the last TIC has been shown, although its TIC
    // is the first: the TICs are read and judged first, and the imports are carried out together
    // afterwards.
    EXPECT_EQ(
        run(settings_text),
        banner() + summary(summary_of("FIDONEWS", "1GOOD.TIC", "GOOD.ZIP", "Foo")) + banner() +
            summary(summary_of("FIDONEWS", "2WRONG.TIC", "WRONG.ZIP", "Foo")) +
            set_aside("2WRONG.TIC", "wrong password from link '2:280/5'", "2wrong.sec") + banner() +
            summary(summary_of("FIDONEWS", "3DAMAGED.TIC", "DAMAGED.ZIP", "Foo")) +
            set_aside("3DAMAGED.TIC", "CRC of 'DAMAGED.ZIP' is F14168E8, the TIC says CBF43926",
                      "3damaged.bad") +
            banner() + summary(summary_of("FIDONEWS", "4LATE.TIC", "LATE.ZIP", "Foo")) +
            missing("LATE.ZIP") + kept("4LATE.TIC", "its file is not there yet") + banner() +
            summary(summary_of("FIDONEWS", "5GROWING.TIC", "GROWING.ZIP", "Foo")) +
            missing("GROWING.ZIP") + kept("5GROWING.TIC", "its file has 4 of 9 bytes") +
            imported("GOOD.ZIP") + kClosing);
    EXPECT_EQ(bbs.read(news("GOOD.ZIP")), kCheckData);
    EXPECT_EQ(listed(), 1u);
    // The complete directory: 1GOOD.TIC and GOOD.ZIP are gone, the renamed TICs have lower-case
    // names, and the waiting TICs and the files not imported keep theirs.
    EXPECT_EQ(inbound(),
              (std::set<std::string>{"2wrong.sec", "3damaged.bad", "4LATE.TIC", "5GROWING.TIC",
                                     "DAMAGED.ZIP", "GROWING.ZIP", "WRONG.ZIP"}));
    EXPECT_EQ(bbs.read(in("DAMAGED.ZIP")), "12345678X");
    EXPECT_EQ(bbs.read(in("WRONG.ZIP")), kCheckData);

    bbs.write(in("LATE.ZIP"), kCheckData);
    bbs.write(in("GROWING.ZIP"), kCheckData);
    // Only the two waiting TICs are visited again. Their imports are carried out together, hence
    // two sets of copy messages before the two upload lines.
    EXPECT_EQ(run(settings_text),
              banner() + summary(summary_of("FIDONEWS", "4LATE.TIC", "LATE.ZIP", "Foo")) +
                  banner() + summary(summary_of("FIDONEWS", "5GROWING.TIC", "GROWING.ZIP", "Foo")) +
                  kCopyMessages + kCopyMessages + uploaded("LATE.ZIP") + uploaded("GROWING.ZIP") +
                  kClosing);
    EXPECT_EQ(bbs.read(news("LATE.ZIP")), kCheckData);
    EXPECT_EQ(bbs.read(news("GROWING.ZIP")), kCheckData);
    // One from the first run and two from this one: the second run adds to the listing.
    EXPECT_EQ(listed(), 3u);
    EXPECT_FALSE(bbs.exists(in("4LATE.TIC")));
    EXPECT_FALSE(bbs.exists(in("5GROWING.TIC")));
    EXPECT_EQ(bbs.read(in("DAMAGED.ZIP")), "12345678X");
    EXPECT_EQ(lower(bbs.console).find("topaz"), std::string::npos);
}

// Whole runs: the sender's address in every spelling against PASSWORD, and To and Path against
// this system's addresses. A TIC set aside keeps its file where it is.
TEST_F(ImportChecks, AddressesAreComparedAsTheNodesTheyName) {
    // Two addresses, so that a match with the second counts as well as one with the first. Without
    // an ADDRESS line, To and Path are not checked: the same To 2:999/9 that is refused with these
    // settings is imported without them.
    const std::string ours = "ADDRESS=2:280/464 1:1/1\n";
    const std::string password = "PASSWORD=2:280/5 TOPAZ9\n";
    // No value for a waiting TIC, as each case has its file in place; consumed therefore means
    // imported here.
    enum class Tic { consumed, sec, bad };
    const struct {
        const char* label;
        std::string settings;
        std::string from;
        std::string extra_lines;  // after the Seenby and Path lines
        // An address the pass has read is shown in its short form: 2:999/9@fidonet becomes 2:999/9
        // and 1:1/1.0 becomes 1:1/1.
        std::string reason;       // "" when imported
        Tic tic;
    } cases[] = {
        {"From with point 0", password, "2:280/5.0", "Pw TOPAZ9\r\n", "", Tic::consumed},
        {"From with a domain", password, "2:280/5@fidonet", "Pw TOPAZ9\r\n", "", Tic::consumed},
        {"From with ftn#", password, "ftn#2:280/5", "Pw TOPAZ9\r\n", "", Tic::consumed},
        {"From a point of the link", password, "2:280/5.5", "Pw TOPAZ9\r\n",
         "no password set for link '2:280/5.5'", Tic::sec},
        {"From no address", password, "Sysop", "Pw TOPAZ9\r\n",
         "its From 'Sysop' is no Fidonet address", Tic::sec},
        {"To us", ours, "2:280/5", "To Our Sysop, 2:280/464.0\r\n", "", Tic::consumed},
        {"To a person only", ours, "2:280/5", "To Our Sysop\r\n", "", Tic::consumed},
        {"To another system", ours, "2:280/5", "To Other Sysop, 2:999/9@fidonet\r\n",
         "addressed to 2:999/9, not to this system", Tic::bad},
        {"To another system without ADDRESS", "", "2:280/5", "To Other Sysop, 2:999/9\r\n", "",
         Tic::consumed},
        {"To an address that cannot be read", ours, "2:280/5", "To Sysop, 2:999\r\n",
         "its To line 'Sysop, 2:999' holds no Fidonet address that can be read", Tic::bad},
        {"our AKA in Path", ours, "2:280/5", "Path 1:1/1.0 1700000000\r\n",
         "its Path already holds this system's address 1:1/1: the file has been here before (a "
         "loop)",
         Tic::bad},
        {"our address in Path without ADDRESS", "", "2:280/5", "Path 1:1/1\r\n", "", Tic::consumed},
        {"the password first, then To", ours + password, "2:280/5", "To 2:999/9\r\nPw OPAL3\r\n",
         "wrong password from link '2:280/5'", Tic::sec},
        {"To before Path", ours, "2:280/5", "Path 2:280/464\r\nTo 2:999/9\r\n",
         "addressed to 2:999/9, not to this system", Tic::bad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        start_afresh();
        std::string tic = tic_text("FIDONEWS", "FOO.ZIP", "Foo", "", c.extra_lines);
        // 12 is the length of "From 2:280/5", the line tic_text writes. If that sender changes,
        // find gives npos and replace throws, so the mismatch cannot go unnoticed.
        tic.replace(tic.find("From 2:280/5"), 12, "From " + c.from);
        bbs.write_tic("X.TIC", tic);
        bbs.write(in("FOO.ZIP"), "foo");
        Summary shown_summary = summary_of("FIDONEWS", "X.TIC", "FOO.ZIP", "Foo");
        // The summary shows the sender as the TIC spells it, for instance 2:280/5.0, though it is
        // compared as the node 2:280/5.
        shown_summary.from = c.from;
        const std::string aside = c.tic == Tic::sec ? "x.sec" : "x.bad";
        EXPECT_EQ(
            run(kSettings + c.settings),
            banner() + summary(shown_summary) +
                (c.reason.empty() ? imported("FOO.ZIP") : set_aside("X.TIC", c.reason, aside)) +
                kClosing);
        // The rows with two faults fix the order of the checks: the sender's password, then To,
        // then Path. A wrong Pw together with To 2:999/9 gives x.sec, not x.bad.
        EXPECT_EQ(bbs.read(in("x.sec")), c.tic == Tic::sec ? tic : "");
        EXPECT_EQ(bbs.read(in("x.bad")), c.tic == Tic::bad ? tic : "");
        EXPECT_EQ(bbs.read(in("FOO.ZIP")), c.tic == Tic::consumed ? "" : "foo");
        EXPECT_EQ(bbs.read(news("FOO.ZIP")), c.tic == Tic::consumed ? "foo" : "");
        EXPECT_EQ(lower(bbs.console).find("topaz9"), std::string::npos);
    }
}

// A PASSWORD line whose address cannot be read is said at the start of every run, by its line
// number; it matches no sender, and it never shows its password.
TEST_F(ImportChecks, APasswordLineWithoutAnAddressAcceptsNothing) {
    write_tic("X.TIC", "Pw TOPAZ9\r\n");
    bbs.write(in("FOO.ZIP"), "foo");
    const std::string shown = run(kSettings + "PASSWORD=TOPAZ9\n");
    // Found at position 0, the warning comes straight after the area echo and before the first
    // TIC's banner.
    EXPECT_EQ(
        shown.find(kBoldBlue + "Settings warning: PASSWORD line 3 of KESTRAN.INI names no Fidonet "
                               "address (the line is not shown): it accepts no TIC."),
        0u)
        << shown;
    // The unreadable line still counts as a PASSWORD line: checking is on, and with no usable link
    // the sender is refused even though its Pw equals the word on that line. With no PASSWORD line
    // at all the TIC would have been imported.
    EXPECT_NE(shown.find(set_aside("X.TIC", "no password set for link '2:280/5'", "x.sec")),
              std::string::npos)
        << shown;
    EXPECT_EQ(lower(bbs.console).find("topaz9"), std::string::npos);
    EXPECT_EQ(bbs.read(in("FOO.ZIP")), "foo");
}

}  // namespace
