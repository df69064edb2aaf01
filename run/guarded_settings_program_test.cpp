// The program itself over settings and TICs that would show a secret or lose a file: passwords
// however written, settings that would lose files, and TICs that name files they did not bring.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "import/journal.h"
#include "testsupport/program_run.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

// One constant feeds the TICs, the PASSWORD lines and the searches through the output, so what is
// looked for is exactly what was handed in.
const std::string kSecret = "TOPSECRET";

// Each TIC carries the password, even where the settings have no PASSWORD line. Such a TIC is
// imported all the same, as the tests further down with status 0 show, so they need no password
// set up. As extra goes before the Pw line, it must end in CRLF.
std::string tic_for(const std::string& file, const std::string& area = "FIDONEWS",
                    const std::string& extra = "") {
    return "Area " + area + "\r\nOrigin 2:280/1\r\nFrom 2:280/1\r\nFile " + file +
           "\r\nDesc The file " + file + "\r\n" + extra + "Pw " + kSecret + "\r\n";
}

// One area FIDONEWS in directory FNEWS (C:\FILES\NEWS\), a link 2:280/1 with kSecret when the
// settings give it.
void lay_out(ScratchBbs& bbs, const std::string& settings) {
    // A test that wants other directories or archivers calls write_dirs or write_config again
    // after this, since this call would overwrite them. The download directory is made here
    // because fs::is_empty, used on it later, throws for a path that does not exist.
    bbs.write_config();
    bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}});
    fs::create_directories(bbs.host("c/files/news"));
    fs::create_directories(bbs.import_dir());
    bbs.write_settings(settings);
}

// Looks in the three places a run could leave the password: standard output, standard error and
// the log. The whole text is shown on failure, which does no harm as the secret is the test's own.
void expect_no_secret(const ScratchBbs& bbs, const ProgramResult& result) {
    EXPECT_EQ(result.output.find(kSecret), std::string::npos) << result.output;
    EXPECT_EQ(result.errors.find(kSecret), std::string::npos) << result.errors;
    std::string log = bbs.read(bbs.bbs() / "kestran.log");
    EXPECT_EQ(log.find(kSecret), std::string::npos) << log;
}

}  // namespace

// The password would show in an area line's echo (the piece after the address's "/") were its
// line not known for a password line.
TEST(GuardedSettingsProgram, APasswordIsNeverShownHoweverItsLineIsWritten) {
    // Read as an area line, this value would be cut at the slash and its last piece, "1
    // TOPSECRET", would be echoed. That is why each way of writing the line has to be recognized
    // before any echo is made.
    const std::string link = "2:280/1 " + kSecret;
    // In the first four rows the key is spelled right and only the line end or the bytes before it
    // are odd, so the password must work. In the last two the key itself is wrong, which stops the
    // run. The hex escapes end at the P of PASSWORD because P is no hex digit; a key starting with
    // A to F would be drawn into the escape.
    static const struct {
        const char* what;
        std::string settings;
        int status;  // 0: the password is taken and the TIC imported; 1: a settings error
    } cases[] = {
        {"CR line ends", "IMPORTDIR=D:\\FIDO\\IN\rFIDONEWS=FNEWS /1/0/0\rPASSWORD=" + link + "\r",
         0},
        {"a BOM before a later line",
         "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n\xEF\xBB\xBFPASSWORD=" + link + "\n", 0},
        {"a UTF-8 no-break space",
         "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n\xC2\xA0PASSWORD=" + link + "\n", 0},
        {"a code page 437 no-break space",
         "IMPORTDIR=D:\\FIDO\\IN\r\nFIDONEWS=FNEWS /1/0/0\r\n\xFFPASSWORD=" + link + "\r\n", 0},
        {"misspelt", "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\nPASWORD=" + link + "\n", 1},
        {"misspelt, CR line ends",
         "IMPORTDIR=D:\\FIDO\\IN\rFIDONEWS=FNEWS /1/0/0\rPassWrd = " + link + "\r", 1},
    };
    for (const auto& c : cases) {
        for (bool dry_run : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (dry_run ? ", dry run" : ""));
            // A new tree for each run, since a real run that imports A.TXT would leave nothing for
            // the next one.
            ScratchBbs bbs;
            lay_out(bbs, c.settings);
            bbs.write(bbs.import_dir() / "A.TXT", "a\n");
            bbs.write_tic("A.TIC", tic_for("A.TXT"));
            ProgramResult result = run_program(
                bbs, dry_run ? std::vector<std::string>{"-n"} : std::vector<std::string>{});
            expect_no_secret(bbs, result);
            // The same status is expected of the dry run and the real one, so a sysop can learn
            // from the first whether the second would stop.
            EXPECT_EQ(result.status, c.status) << result.output;
            // The pieces of "/1/0/0", each in its own quotes. Finding them proves that the run did
            // print the settings, without which the search for the password would pass on empty
            // output.
            EXPECT_NE(result.output.find("'1''0''0'"), std::string::npos) << "the area's echo";
            if (c.status == 1) {
                EXPECT_NE(result.output.find("looks like a PASSWORD line"), std::string::npos)
                    << result.output;
            }
            // The file arrives in one case only, a real run whose settings are accepted. The next
            // line is its mirror: in that same case, and no other, A.TIC is gone.
            EXPECT_EQ(bbs.exists(bbs.host("c/files/news/a.txt")), !dry_run && c.status == 0);
            EXPECT_EQ(bbs.exists(bbs.import_dir() / "A.TIC"), dry_run || c.status == 1);
        }
    }
}

// Only white space before a key is skipped: "FIDONEWS=<TAB>FNEWS" names a directory "<TAB>FNEWS",
// which DIRS.DAT does not hold, so the TIC waits for the sysop instead of going to FNEWS.
TEST(GuardedSettingsProgram, ATabInsideAnAreaLineIsNoBlank) {
    ScratchBbs bbs;
    lay_out(bbs, "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=\tFNEWS /1/0/0\n");
    bbs.write(bbs.import_dir() / "A.TXT", "a\n");
    bbs.write_tic("A.TIC", tic_for("A.TXT"));
    ProgramResult result = run_program(bbs, {"-q"});
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(bbs.exists(bbs.host("c/files/news/a.txt")));
    // The TIC keeps its own name and is not renamed to a.bad, so a later run can take it up once
    // the settings name a directory that exists.
    EXPECT_TRUE(bbs.exists(bbs.import_dir() / "A.TIC"));
    EXPECT_TRUE(bbs.exists(bbs.import_dir() / "A.TXT"));
    // Even with -q the reason is printed, because the sysop has to act on it.
    EXPECT_NE(result.output.find("DIRS.DAT does not hold"), std::string::npos) << result.output;
}

// Mail shares the inbound with file echoes: a TIC naming a packet, bundle, flow or busy file, a
// DOS device or a name ending in a dot has it set aside, whether its area is carried or not, and
// the file stays untouched.
TEST(GuardedSettingsProgram, ATicNeverTakesMailOrADeviceName) {
    // Bundles appear with a digit and with a letter at the end (MO0, TUA) and in lower case (su9).
    // Devices appear bare and with an extension, since DOS takes AUX.ZIP for the device AUX as
    // well. "OK.ZIP." stands for the closing dot.
    static const char* const names[] = {
        "12345678.PKT", "0000FFFF.MO0", "0000ffff.su9", "00010002.TUA", "00010002.FLO",
        "00010002.HUT", "00010002.CLO", "00010002.REQ", "00010002.BSY", "00010002.CSY",
        "00010002.HLD", "CON",          "AUX.ZIP",      "nul.txt",      "COM1",
        "LPT9.DOC",     "CLOCK$",       "OK.ZIP.",      "PRN",
    };
    // AMIGAPD is not carried, and with no NOTCARRIED line a file for such an area is deleted, as a
    // later test shows. The name must therefore be judged before the area, or the packet would be
    // lost by way of an unknown area.
    for (const char* area : {"FIDONEWS", "AMIGAPD"}) {
        for (const char* name : names) {
            SCOPED_TRACE(std::string(area) + " " + name);
            ScratchBbs bbs;
            lay_out(bbs, "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n");
            const std::string mail = "mail for the tosser\n";
            // The file is really there under the name the TIC gives, so nothing but the name
            // stands between it and an import or a deletion.
            bbs.write(bbs.import_dir() / name, mail);
            bbs.write_tic("A.TIC", tic_for(name, area));
            ProgramResult result = run_program(bbs, {"-q"});
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(bbs.read(bbs.import_dir() / name), mail);
            EXPECT_FALSE(bbs.exists(bbs.import_dir() / "A.TIC"));
            EXPECT_TRUE(bbs.exists(bbs.import_dir() / "a.bad"));
            EXPECT_TRUE(fs::is_empty(bbs.host("c/files/news")));
            EXPECT_NE(result.output.find("which no TIC may bring"), std::string::npos)
                << result.output;
            // The log must name the TIC too, so that the refusal can still be found when the
            // output is gone.
            EXPECT_NE(bbs.read(bbs.bbs() / "kestran.log").find("warning tic=A.TIC"),
                      std::string::npos);
        }
    }
    // Names that only look alike are files like any other.
    for (const char* name : {"TRACKER.MOD", "GAME.SAV", "CONSOLE.ZIP", "COM10.TXT", "HELLO.SUB"}) {
        // TRACKER.MOD, GAME.SAV and HELLO.SUB have endings shaped like a bundle's, two letters of
        // a day and one more character, but not a bundle's eight hex digits before the dot.
        // CONSOLE and COM10 merely begin with a device's name. A test on the ending or the
        // beginning alone would refuse them.
        SCOPED_TRACE(name);
        ScratchBbs bbs;
        lay_out(bbs, "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n");
        bbs.write(bbs.import_dir() / name, "a file\n");
        bbs.write_tic("A.TIC", tic_for(name));
        EXPECT_EQ(run_program(bbs, {"-q"}).status, 0);
        EXPECT_FALSE(bbs.exists(bbs.import_dir() / name));
    }
}

// For an area not carried, NOTCARRIED decides; deleting takes a file only when it is the one the
// TIC describes, so that a TIC from any link cannot delete another link's file.
TEST(GuardedSettingsProgram, NotCarriedDeletesOnlyTheFileItsTicDescribes) {
    // Its length matters: the text has 47 bytes, so the row with "Size 3" cannot match, while the
    // matching row takes the number from size() and follows any change of the text.
    const std::string other = "another link's file, still waiting for its TIC\n";
    // An empty setting means no NOTCARRIED line, and its rows expect the same as DELETE. When the
    // TIC gives no Size or Crc there is nothing to contradict, and the file goes. A Crc that is no
    // number, XYZ, counts as a mismatch and the file stays, though the TIC goes. Only setting
    // aside gives status 1.
    static const struct {
        const char* what;
        std::string setting;
        std::string tic_extra;
        bool tic_stays;  // as A.TIC
        bool set_aside;  // as A.BAD
        bool file_stays;
        int status;
    } cases[] = {
        {"DELETE, no Size or Crc", "", "", false, false, false, 0},
        {"DELETE, matching Size", "NOTCARRIED=DELETE\n",
         "Size " + std::to_string(other.size()) + "\r\n", false, false, false, 0},
        {"DELETE, other Size", "", "Size 3\r\n", false, false, true, 0},
        {"DELETE, other Crc", "", "Crc 12345678\r\n", false, false, true, 0},
        {"DELETE, Crc no CRC", "", "Crc XYZ\r\n", false, false, true, 0},
        {"KEEP", "NOTCARRIED=KEEP\n", "", true, false, true, 0},
        {"SETASIDE", "NOTCARRIED=SETASIDE\n", "", false, true, true, 1},
    };
    for (const auto& c : cases) {
        for (bool dry_run : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (dry_run ? ", dry run" : ""));
            ScratchBbs bbs;
            lay_out(bbs, "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n" + c.setting);
            bbs.write(bbs.import_dir() / "OTHER.ZIP", other);
            bbs.write_tic("A.TIC", tic_for("OTHER.ZIP", "AMIGAPD", c.tic_extra));
            ProgramResult result = run_program(bbs, dry_run ? std::vector<std::string>{"-n", "-q"}
                                                            : std::vector<std::string>{"-q"});
            EXPECT_EQ(result.status, c.status) << result.output;
            // A dry run leaves the TIC in place whatever the setting. In a real run it stays under
            // its own name only with KEEP.
            EXPECT_EQ(bbs.exists(bbs.import_dir() / "A.TIC"), dry_run || c.tic_stays);
            EXPECT_EQ(bbs.exists(bbs.import_dir() / "a.bad"), !dry_run && c.set_aside);
            // Reading a file that is not there is expected to give an empty string, so "" here
            // means that OTHER.ZIP was deleted.
            EXPECT_EQ(bbs.read(bbs.import_dir() / "OTHER.ZIP"),
                      dry_run || c.file_stays ? other : "");
            // The warning is expected for each row, including KEEP, where nothing in the inbound
            // changes.
            if (!dry_run) {
                EXPECT_NE(bbs.read(bbs.bbs() / "kestran.log").find("warning tic=A.TIC"),
                          std::string::npos);
            }
        }
    }
}

// Settings that would lose files stop the run with the TICs kept (status 1), and --check names
// each of them.
TEST(GuardedSettingsProgram, SettingsThatWouldLoseFilesAreSettingsErrors) {
    const std::string head = "IMPORTDIR=D:\\FIDO\\IN\n";
    std::string many_areas = head;
    for (int i = 0; i < 100; ++i)
        many_areas += "AREA" + std::to_string(i) + "=FNEWS /1/0/0\n";
    many_areas += "FIDONEWS=FNEWS /1/0/0\n";
    // One character more than the 31 the error text allows. The same tag goes into the TIC, so a
    // tag cut short in the settings would no longer match it.
    const std::string long_tag(32, 'F');
    // An error may start in the middle of the program's message but must run to its end, since the
    // run's output is searched for it with "; nothing was done." right behind. The rows also show
    // how paths and names are compared: D:\FIDO\IN is reported with a closing backslash, DATA is
    // taken from the BBS's main directory, and fnews counts as a second FNEWS.
    static const struct {
        const char* what;
        std::string settings;
        std::vector<std::pair<std::string, std::string>> dirs;
        std::string tic_area;
        std::string error;
    } cases[] = {
        {"an empty download path",
         head + "FIDONEWS=FNEWS\n",
         {{"FNEWS", ""}},
         "FIDONEWS",
         "area FIDONEWS, directory 'FNEWS': its download path is empty (the BBS's main "
         "directory)"},
        {"the main directory",
         head + "FIDONEWS=FNEWS\n",
         {{"FNEWS", "C:\\BBS\\"}},
         "FIDONEWS",
         "its download path 'C:\\BBS\\' is the BBS's main directory"},
        {"the import directory",
         head + "FIDONEWS=FNEWS\n",
         {{"FNEWS", "D:\\FIDO\\IN"}},
         "FIDONEWS",
         "its download path 'D:\\FIDO\\IN\\' is or lies in the import directory"},
        {"inside the import directory",
         head + "FIDONEWS=FNEWS\n",
         {{"FNEWS", "D:\\FIDO\\IN\\FILES\\"}},
         "FIDONEWS",
         "its download path 'D:\\FIDO\\IN\\FILES\\' is or lies in the import directory"},
        {"the data directory, relative",
         head + "FIDONEWS=FNEWS\n",
         {{"FNEWS", "DATA"}},
         "FIDONEWS",
         "is or lies in the data directory"},
        {"two records of one name",
         head + "FIDONEWS=FNEWS\n",
         {{"FNEWS", "C:\\FILES\\NEWS\\"}, {"fnews", "C:\\FILES\\OTHER\\"}},
         "FIDONEWS",
         "area FIDONEWS, directory 'FNEWS': DIRS.DAT holds 2 records of that name (the first is "
         "used)"},
        {"101 area lines",
         many_areas,
         {{"FNEWS", "C:\\FILES\\NEWS\\"}},
         "FIDONEWS",
         "KESTRAN.INI has more than 100 area lines (line 102 is one too many)"},
        {"a tag longer than its field",
         head + long_tag + "=FNEWS\n",
         {{"FNEWS", "C:\\FILES\\NEWS\\"}},
         long_tag,
         "area tag '" + long_tag + "' on line 2 of KESTRAN.INI is longer than 31 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchBbs bbs;
        lay_out(bbs, c.settings);
        // Has to follow lay_out, which writes a plain FNEWS record that this one replaces.
        bbs.write_dirs(c.dirs);
        // Kept as the measure for the checks below: after each run the host's file must still hold
        // these bytes and not those of its namesake in the inbound.
        const std::string config = bbs.read(bbs.bbs() / "CONFIG.DAT");
        // A TIC naming the host's own CONFIG.DAT: placed in the main directory it would replace it.
        bbs.write(bbs.import_dir() / "CONFIG.DAT", "not the host's\n");
        bbs.write_tic("A.TIC", tic_for("CONFIG.DAT", c.tic_area));

        // The check, the dry run and the real run share one tree, in this order. That holds
        // because each has to leave the TIC, its file and the settings alone.
        ProgramResult check = run_program(bbs, {"--check"});
        EXPECT_EQ(check.status, 1);
        EXPECT_NE(check.output.find(c.error), std::string::npos) << check.output;
        for (bool dry_run : {true, false}) {
            ProgramResult run = run_program(
                bbs, dry_run ? std::vector<std::string>{"-n"} : std::vector<std::string>{});
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.output.find("Settings error: "), std::string::npos) << run.output;
            EXPECT_NE(run.output.find(c.error + "; nothing was done."), std::string::npos)
                << run.output;
            EXPECT_EQ(bbs.read(bbs.bbs() / "CONFIG.DAT"), config);
            EXPECT_TRUE(bbs.exists(bbs.import_dir() / "A.TIC"));
            EXPECT_EQ(bbs.read(bbs.import_dir() / "CONFIG.DAT"), "not the host's\n");
        }
    }
}

// Two directories may share a download path: a name either lists is a file there already, never
// overwritten from the other area.
TEST(GuardedSettingsProgram, ANameListedByADirectorySharingTheDownloadPathIsADuplicate) {
    // REPLACE=1 allows a directory to replace its own entry, but not a file that another directory
    // lists, so both values must end the same way.
    for (const char* replace : {"REPLACE=0\n", "REPLACE=1\n"}) {
        SCOPED_TRACE(replace);
        ScratchBbs bbs;
        lay_out(bbs, std::string("IMPORTDIR=D:\\FIDO\\IN\n") + replace +
                         "FIDONEWS=FNEWS /1/0/0\nNEWSTWO=FNEWS2 /1/0/0\n");
        bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}, {"FNEWS2", "C:\\FILES\\NEWS\\"}});
        // Only FNEWS lists the file; FNEWS2, where the TIC is going, has no listing yet. Looking
        // in the target's own listing would find nothing, and foo.zip would be overwritten.
        bbs.write(bbs.data() / "FNEWS.DIR",
                  listing_file({{listing_form("FOO", "ZIP"), "Foo of FNEWS", "12/22/26", "x"}}));
        bbs.write(bbs.host("c/files/news/foo.zip"), "listed by FNEWS\n");
        bbs.write(bbs.import_dir() / "FOO.ZIP", "sent to NEWSTWO\n");
        bbs.write_tic("A.TIC", tic_for("FOO.ZIP", "NEWSTWO"));
        // Sharing a download path is allowed: the check accepts these settings, and the clash is
        // dealt with TIC by TIC.
        EXPECT_EQ(run_program(bbs, {"--check"}).status, 0);
        ProgramResult run = run_program(bbs, {"-q"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find("'FOO.ZIP' is listed in directory 'FNEWS', which shares its "
                                  "download path"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(bbs.read(bbs.host("c/files/news/foo.zip")), "listed by FNEWS\n");
        EXPECT_TRUE(bbs.exists(bbs.import_dir() / "a.dup"));
        EXPECT_EQ(bbs.read(bbs.import_dir() / "FOO.ZIP"), "sent to NEWSTWO\n");
    }
}

// A file of 4 GiB and more is compared with its Size in full and listed at the largest size the
// listing's field holds (all ones would mean "unknown").
TEST(GuardedSettingsProgram, AFileOfFourGibibytesIsListedAtTheLargestSize) {
    ScratchBbs bbs;
    lay_out(bbs, "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n");
    // This is 4294967306, whose low 32 bits are 10, the Size the first TIC claims. The 1 has to be
    // a uintmax_t, as a plain int cannot be shifted by 32 bits.
    const uintmax_t size = (uintmax_t{1} << 32) + 10;
    {
        // resize_file works only on a file that exists, so an empty one is written first.
        bbs.write(bbs.import_dir() / "BIG.BIN", "");
        fs::resize_file(bbs.import_dir() / "BIG.BIN", size);  // sparse: no disk taken
    }
    // A Size that only the low 32 bits would match is no match.
    bbs.write_tic("A.TIC", tic_for("BIG.BIN", "FIDONEWS", "Size 10\r\n"));
    EXPECT_EQ(run_program(bbs, {"-q"}).status, 1);
    EXPECT_TRUE(bbs.exists(bbs.import_dir() / "a.bad"));

    // The refused TIC left BIG.BIN in the inbound, so a second TIC with the full size can bring
    // the same file.
    bbs.write_tic("B.TIC", tic_for("BIG.BIN", "FIDONEWS", "Size " + std::to_string(size) + "\r\n"));
    EXPECT_EQ(run_program(bbs, {"-q"}).status, 0);
    ParsedListing listing = parse_listing(bbs.read(bbs.data() / "FNEWS.dir"));
    ASSERT_EQ(listing.entries.size(), 1u);
    // That is 4294967294, one below all ones. Cut to 32 bits, the size would have been listed as
    // 10.
    EXPECT_EQ(listing.entries[0].size, 0xFFFFFFFEu);
    EXPECT_EQ(fs::file_size(bbs.host("c/files/news/big.bin")), size);
}

// CONFIG.DAT's unused archiver slots have no extension: they are no archiver for a file without
// one.
TEST(GuardedSettingsProgram, AnEmptyArchiverSlotMatchesNothing) {
    ScratchBbs bbs;
    lay_out(bbs, "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n");
    // Fills one archiver slot and leaves the others unused. README has an empty extension, which
    // would equal that of an unused slot if the two were simply compared.
    bbs.write_config({{"ZIP", "unzip -qq -o -C %1 %2"}});
    bbs.write(bbs.import_dir() / "README", "read me\n");
    bbs.write_tic("A.TIC", tic_for("README"));
    ProgramResult result = run_program(bbs, {"-q"});
    EXPECT_EQ(result.status, 0) << result.output;
    // An archiver tried by mistake would be likely to leave a message; with -q a clean import
    // prints nothing. The description checked below is the TIC's own Desc line, as no archive was
    // opened.
    EXPECT_EQ(result.output, "");
    ParsedListing listing = parse_listing(bbs.read(bbs.data() / "FNEWS.dir"));
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].description, "The file README");
}

// What keeps a run from starting is named for what it is.
TEST(GuardedSettingsProgram, AMissingDataDirectoryAndAnUnusableConfigDatAreNamed) {
    ScratchBbs bbs;
    lay_out(bbs, "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n");
    // A.TXT is never written. The run has to stop before it looks at any TIC, so the missing file
    // must not be what the output speaks of.
    bbs.write_tic("A.TIC", tic_for("A.TXT"));
    fs::remove_all(bbs.data());
    ProgramResult run = run_program(bbs, {"-q"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("The data directory 'C:\\BBS\\DATA\\' does not exist; nothing was "
                              "done."),
              std::string::npos)
        << run.output;
    // The check words it differently from the run and adds that CONFIG.DAT names the directory, so
    // the two texts are searched for separately.
    ProgramResult check = run_program(bbs, {"--check"});
    EXPECT_NE(check.output.find("the data directory 'C:\\BBS\\DATA\\' CONFIG.DAT names does not "
                                "exist"),
              std::string::npos)
        << check.output;

    // A data directory longer than CONFIG.DAT's field holds.
    bbs.write_config({}, "C:\\" + std::string(79, 'D') + "\\");
    run = run_program(bbs, {"-q"});
    // A CONFIG.DAT that cannot be used gives 255, apart from the 1 of a missing data directory or
    // a settings error, so a batch file can tell them apart.
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.output.find("CONFIG.DAT cannot be used"), std::string::npos) << run.output;
    fs::remove(bbs.bbs() / "CONFIG.DAT");
    EXPECT_NE(run_program(bbs, {"-q"}).output.find("Couldn't open CONFIG.DAT File"),
              std::string::npos);
}

// A journal an earlier run left: --check names it, --journal shows what it holds, and the sysop
// deletes it to discard it.
TEST(GuardedSettingsProgram, AnEarlierRunsJournalIsNamedAndShown) {
    ScratchBbs bbs;
    lay_out(bbs, "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n");
    ProgramResult none = run_program(bbs, {"--journal"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.output,
              "No journal in 'C:\\BBS\\DATA\\KESTRAN.JNL': every earlier run finished.\n");
    // Shows that the check finds nothing wrong with this tree, so the status 1 it gives later can
    // only come from the journal.
    EXPECT_EQ(run_program(bbs, {"--check"}).status, 0);

    Journal journal;
    PlannedImport import;
    import.tic_path = "D:\\FIDO\\IN\\A.TIC";
    import.source_path = "D:\\FIDO\\IN\\A.ZIP";
    import.download_directory = "C:\\FILES\\NEWS\\";
    import.file_name = "A.ZIP";
    import.listing_path = "C:\\BBS\\DATA\\FNEWS.dir";
    import.ext_path = "C:\\BBS\\DATA\\FNEWS.ext";
    import.replaced = {"OLD     .ZIP"};
    // The second import starts as a copy of the first, so only what differs is set. Its replaced
    // list is cleared to show that the "replacing" part is then left out of its line.
    journal.imports = {import, import};
    journal.imports[1].file_name = "B.ZIP";
    journal.imports[1].tic_path = "D:\\FIDO\\IN\\B.TIC";
    journal.imports[1].replaced.clear();
    std::vector<unsigned char> bytes = encode_journal(journal);
    bbs.write(bbs.data() / "KESTRAN.JNL", std::string(bytes.begin(), bytes.end()));

    ProgramResult shown = run_program(bbs, {"--journal"});
    EXPECT_EQ(shown.status, 0);
    // The whole output is compared, not searched. Paths are shown as the journal holds them, and
    // the replaced name keeps its padding, "OLD     .ZIP".
    EXPECT_EQ(shown.output,
              "The journal 'C:\\BBS\\DATA\\KESTRAN.JNL' holds 2 unfinished import(s); the next run "
              "completes them first. Delete it to discard them.\n"
              "TIC D:\\FIDO\\IN\\A.TIC, file A.ZIP, into C:\\FILES\\NEWS\\, listing "
              "C:\\BBS\\DATA\\FNEWS.dir, replacing OLD     .ZIP\n"
              "TIC D:\\FIDO\\IN\\B.TIC, file B.ZIP, into C:\\FILES\\NEWS\\, listing "
              "C:\\BBS\\DATA\\FNEWS.dir\n");
    ProgramResult check = run_program(bbs, {"--check"});
    EXPECT_EQ(check.status, 1);
    // The message gives the host's path and the DOS path side by side. canonical resolves symbolic
    // links, which a temporary directory may contain, so that the expected path is spelled as the
    // program prints it.
    EXPECT_NE(check.output.find("an earlier run left 2 unfinished import(s) in " +
                                fs::canonical(bbs.data()).string() +
                                "/KESTRAN.JNL [C:\\BBS\\DATA\\KESTRAN.JNL]: the next run "
                                "completes them first"),
              std::string::npos)
        << check.output;

    // One byte less is enough: a journal cut short must be refused as a whole, not read as far as
    // it goes. Both commands then give status 1 and say that imports wait until it is deleted.
    bytes.resize(bytes.size() - 1);
    bbs.write(bbs.data() / "KESTRAN.JNL", std::string(bytes.begin(), bytes.end()));
    ProgramResult damaged = run_program(bbs, {"--journal"});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.output.find("cannot be read; no run imports while it is there. Delete it to "
                                  "discard it."),
              std::string::npos)
        << damaged.output;
    check = run_program(bbs, {"--check"});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.output.find("of an earlier run cannot be read: no run imports until it is "
                                "deleted"),
              std::string::npos)
        << check.output;
    EXPECT_TRUE(bbs.exists(bbs.data() / "KESTRAN.JNL")) << "shown, never changed";
}
