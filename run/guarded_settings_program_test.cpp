// The program itself over settings and TICs that would show a secret or lose a file: passwords
// however written, settings that would lose files, and TICs that name files they did not bring.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/program_run.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

const std::string kSecret = "TOPSECRET";

std::string tic_for(const std::string& file, const std::string& area = "FIDONEWS",
                    const std::string& extra = "") {
    return "Area " + area + "\r\nOrigin 2:280/1\r\nFrom 2:280/1\r\nFile " + file +
           "\r\nDesc The file " + file + "\r\n" + extra + "Pw " + kSecret + "\r\n";
}

// One area FIDONEWS in directory FNEWS (C:\FILES\NEWS\), a link 2:280/1 with kSecret when the
// settings give it.
void lay_out(ScratchBbs& bbs, const std::string& settings) {
    bbs.write_config();
    bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}});
    fs::create_directories(bbs.host("c/files/news"));
    fs::create_directories(bbs.import_dir());
    bbs.write_settings(settings);
}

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
    const std::string link = "2:280/1 " + kSecret;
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
            ScratchBbs bbs;
            lay_out(bbs, c.settings);
            bbs.write(bbs.import_dir() / "A.TXT", "a\n");
            bbs.write_tic("A.TIC", tic_for("A.TXT"));
            ProgramResult result = run_program(
                bbs, dry_run ? std::vector<std::string>{"-n"} : std::vector<std::string>{});
            expect_no_secret(bbs, result);
            EXPECT_EQ(result.status, c.status) << result.output;
            EXPECT_NE(result.output.find("'1''0''0'"), std::string::npos) << "the area's echo";
            if (c.status == 1) {
                EXPECT_NE(result.output.find("looks like a PASSWORD line"), std::string::npos)
                    << result.output;
            }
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
    EXPECT_TRUE(bbs.exists(bbs.import_dir() / "A.TIC"));
    EXPECT_TRUE(bbs.exists(bbs.import_dir() / "A.TXT"));
    EXPECT_NE(result.output.find("DIRS.DAT does not hold"), std::string::npos) << result.output;
}

// Mail shares the inbound with file echoes: a TIC naming a packet, bundle, flow or busy file, a
// DOS device or a name ending in a dot has it set aside, whether its area is carried or not, and
// the file stays untouched.
TEST(GuardedSettingsProgram, ATicNeverTakesMailOrADeviceName) {
    static const char* const names[] = {
        "12345678.PKT", "0000FFFF.MO0", "0000ffff.su9", "00010002.TUA", "00010002.FLO",
        "00010002.HUT", "00010002.CLO", "00010002.REQ", "00010002.BSY", "00010002.CSY",
        "00010002.HLD", "CON",          "AUX.ZIP",      "nul.txt",      "COM1",
        "LPT9.DOC",     "CLOCK$",       "OK.ZIP.",      "PRN",
    };
    for (const char* area : {"FIDONEWS", "AMIGAPD"}) {
        for (const char* name : names) {
            SCOPED_TRACE(std::string(area) + " " + name);
            ScratchBbs bbs;
            lay_out(bbs, "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\n");
            const std::string mail = "mail for the tosser\n";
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
            EXPECT_NE(bbs.read(bbs.bbs() / "kestran.log").find("warning tic=A.TIC"),
                      std::string::npos);
        }
    }
    // Names that only look alike are files like any other.
    for (const char* name : {"TRACKER.MOD", "GAME.SAV", "CONSOLE.ZIP", "COM10.TXT", "HELLO.SUB"}) {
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
    const std::string other = "another link's file, still waiting for its TIC\n";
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
            EXPECT_EQ(bbs.exists(bbs.import_dir() / "A.TIC"), dry_run || c.tic_stays);
            EXPECT_EQ(bbs.exists(bbs.import_dir() / "a.bad"), !dry_run && c.set_aside);
            EXPECT_EQ(bbs.read(bbs.import_dir() / "OTHER.ZIP"),
                      dry_run || c.file_stays ? other : "");
            if (!dry_run) {
                EXPECT_NE(bbs.read(bbs.bbs() / "kestran.log").find("warning tic=A.TIC"),
                          std::string::npos);
            }
        }
    }
}
