// What the program tells the sysop of a TIC, as a mailer starts it: the names of the files as he
// finds them on disk, and a log line of each import that says what it did to the directory.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport/program_run.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

const std::string kSettings = "IMPORTDIR=D:\\FIDO\\IN\nREPLACE=1\nFIDONEWS=FNEWS /1/0/0\n";

std::string tic_for(const std::string& file, const std::string& extra = "") {
    return "Area FIDONEWS\r\nOrigin 2:280/1\r\nFrom 2:280/1\r\nFile " + file +
           "\r\nDesc New tools\r\n" + extra;
}

void lay_out(ScratchBbs& bbs) {
    bbs.write_config();
    bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}});
    fs::create_directories(bbs.host("c/files/news"));
    bbs.write_settings(kSettings);
}

// The lines of the text that hold the piece.
std::vector<std::string> lines_with(const std::string& text, const std::string& piece) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.find(piece) != std::string::npos)
            found.push_back(line);
    return found;
}

}  // namespace

// A mailer such as binkd writes lower-case names: the refusal names the TIC, its file and what the
// TIC became as the sysop lists them, also when an older refused TIC of that name keeps its
// spelling.
TEST(ProgramMessages, ASetAsideTicIsNamedAsSpelledOnDisk) {
    static const struct {
        const char* tic;          // as the mailer wrote it
        const char* older_aside;  // a refused TIC of the name already there ("" none)
        const char* aside;        // what it is renamed to, on disk
    } cases[] = {
        {"t3.tic", "", "t3.bad"},
        {"T3.TIC", "", "t3.bad"},
        {"t3.tic", "T3.BAD", "T3.BAD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tic + std::string(" ") + c.older_aside);
        ScratchBbs bbs;
        lay_out(bbs);
        bbs.write(bbs.import_dir() / "t3.zip", "123456789");
        bbs.write_tic(c.tic, tic_for("T3.ZIP", "Crc 12345678\r\n"));
        if (*c.older_aside != '\0')
            bbs.write(bbs.import_dir() / c.older_aside, "an older refused TIC");

        ProgramResult run = run_program(bbs);

        EXPECT_EQ(run.status, 1);
        const std::string refusal = std::string("TIC '") + c.tic +
                                    "' refused: CRC of 't3.zip' is CBF43926, the TIC says "
                                    "12345678. Renamed to '" +
                                    c.aside + "', NOT uploaded!";
        EXPECT_EQ(lines_with(run.output, "refused"), std::vector<std::string>{refusal})
            << run.output;
        EXPECT_NE(bbs.read(bbs.import_dir() / c.aside).find("Crc 12345678"), std::string::npos);
        EXPECT_EQ(lines_with(bbs.read(bbs.bbs() / "kestran.log"), "set aside as").size(), 1u);
        EXPECT_EQ(lines_with(bbs.read(bbs.bbs() / "kestran.log"),
                             std::string("set aside as ") + c.aside + ": CRC of")
                      .size(),
                  1u);
    }
}

// The log line of an import gives its size and listed description, and every entry it took out of
// the listing: those its Replaces matches, and an older one of its own name.
TEST(ProgramMessages, TheLogLineOfAnImportSaysWhatItListedAndTookOut) {
    ScratchBbs bbs;
    lay_out(bbs);
    const std::vector<ListingEntry> listed = {
        {listing_form("OLD1", "ZIP"), "Tools 1", "12/15/26", "2:280/1", 0, 1765800000, 5},
        {listing_form("KEEP", "TXT"), "Kept", "12/15/26", "2:280/1", 0, 1765800000, 4},
        {listing_form("OLD2", "ZIP"), "Tools 2", "12/15/26", "2:280/1", 0, 1765800000, 5},
        {listing_form("SAME", "TXT"), "The same, older", "12/15/26", "2:280/1", 0, 1765800000, 6},
    };
    bbs.write(bbs.data() / "FNEWS.DIR", listing_file(listed));
    bbs.write(bbs.import_dir() / "NEW.ZIP", "new tools, twenty bytes");
    bbs.write_tic("A.TIC", tic_for("NEW.ZIP", "Replaces OLD?.ZIP\r\n"));
    bbs.write(bbs.import_dir() / "SAME.TXT", "x");
    bbs.write_tic("B.TIC", tic_for("SAME.TXT"));
    bbs.write(bbs.import_dir() / "PLAIN.TXT", "plain\n");
    bbs.write_tic("C.TIC", tic_for("PLAIN.TXT"));

    ProgramResult run = run_program(bbs);

    ASSERT_EQ(run.status, 0) << run.output;
    const std::string log = bbs.read(bbs.bbs() / "kestran.log");
    const std::vector<std::string> imports = lines_with(log, " imported into FNEWS, ");
    ASSERT_EQ(imports.size(), 3u) << log;
    // Where it went is the line's business before the details.
    static const struct {
        const char* start;
        const char* end;
    } expected[] = {
        {"info tic=A.TIC file=NEW.ZIP area=FIDONEWS imported into FNEWS, ",
         " (23 bytes, description 'New tools'); took out of the listing: 'OLD1.ZIP', "
         "'OLD2.ZIP'"},
        {"info tic=B.TIC file=SAME.TXT area=FIDONEWS imported into FNEWS, ",
         " (1 byte, description 'New tools'); took out of the listing: 'SAME.TXT'"},
        {"info tic=C.TIC file=PLAIN.TXT area=FIDONEWS imported into FNEWS, ",
         " (6 bytes, description 'New tools')"},
    };
    for (size_t i = 0; i < imports.size(); ++i) {
        const std::string& line = imports[i];
        EXPECT_NE(line.find(expected[i].start), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with(expected[i].end)) << line;
    }
}
