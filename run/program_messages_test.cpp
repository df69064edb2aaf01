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
