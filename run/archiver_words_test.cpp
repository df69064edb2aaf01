// What the archivers say, as a sysop reading the screen and the log meets it: nothing from an
// archiver that did its work, its own words from one that did not, and an exit status that calls
// the sysop when an archiver could not do its work at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/archives.h"
#include "testsupport/program_run.h"
#include "testsupport/scratch_bbs.h"

namespace fs = std::filesystem;

namespace {

const std::string kSettings =
    "IMPORTDIR=D:\\FIDO\\IN\nFIDONEWS=FNEWS /1/0/0\nLOGFILE=C:\\BBS\\IMPORT.LOG\n"
    "ARCHIVERS=CONFIGURED\n";

std::string tic_for(const std::string& file) {
    return "Area FIDONEWS\r\nOrigin 2:280/1\r\nFrom 2:280/1\r\nFile " + file +
           "\r\nDesc The file " + file + "\r\n";
}

void lay_out(ScratchBbs& bbs, const std::string& zip_command) {
    bbs.write_config({{"ZIP", zip_command}});
    bbs.write_dirs({{"FNEWS", "C:\\FILES\\NEWS\\"}});
    fs::create_directories(bbs.host("c/files/news"));
    bbs.write_settings(kSettings);
}

std::vector<std::string> tools_path(const ScratchBbs& bbs) {
    return {"PATH=" + bbs.host("tools").string() + ":/usr/bin:/bin"};
}

// The log's lines without their time stamps; a line without one is marked.
std::vector<std::string> log_lines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        bool timed = line.size() > 26 && line[4] == '-' && line[10] == 'T' && line[25] == ' ';
        lines.push_back(timed ? line.substr(26) : "(no time) " + line);
    }
    return lines;
}

std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

}  // namespace

TEST(ArchiverWords, AZipWithFileIdDizButNoDescSdiShowsNoneOfUnzipsWords) {
    if (!require_tool("zip") || !require_tool("unzip"))
        return;
    ScratchBbs bbs;
    lay_out(bbs, "unzip -qq -o -C %1");
    auto send = [&](const std::string& name) {
        ASSERT_TRUE(make_zip(bbs.import_dir() / name,
                             {{"FILE_ID.DIZ", "News of " + name + "\r\nall of it\r\n", ""},
                              {"NEWS.TXT", "news\n", ""}}));
        bbs.write_tic(name.substr(0, name.find('.')) + ".TIC", tic_for(name));
    };
    send("NEWS1.ZIP");
    ProgramResult dry = run_program(bbs, {"--dry-run"});
    EXPECT_EQ(dry.status, 0);
    EXPECT_NE(dry.output.find("as \"News of NEWS1.ZIP\""), std::string::npos) << dry.output;

    ProgramResult quiet = run_program(bbs, {"-q"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.output, "") << "cron has nothing to mail";

    send("NEWS2.ZIP");
    ProgramResult plain = run_program(bbs);
    EXPECT_EQ(plain.status, 0);
    EXPECT_NE(plain.output.find("Read in FILE_ID.DIZ as extended description."), std::string::npos)
        << plain.output;
    EXPECT_NE(plain.output.find("File 'NEWS2.ZIP' Uploaded."), std::string::npos) << plain.output;

    for (const std::string& output : {dry.output, plain.output}) {
        EXPECT_EQ(output.find("caution"), std::string::npos) << output;
        EXPECT_EQ(output.find("DESC.SDI"), std::string::npos) << output;
    }
    const std::vector<std::string> log = log_lines(bbs.read(bbs.bbs() / "import.log"));
    EXPECT_EQ(log.size(), 6u) << joined_lines(log);  // start, import and end of both runs
    for (const std::string& line : log) {
        EXPECT_EQ(line.find("caution"), std::string::npos) << line;
        EXPECT_EQ(line.find("archiver output"), std::string::npos) << line;
    }
}

TEST(ArchiverWords, AnArchiverThatFailsIsHeardOnTheScreenAndInTheLog) {
    if (!require_tool("unzip"))
        return;
    // An archiver that ends with an error status is news only when the archive names a
    // description file that did not come out: most end so when a member asked for is missing.
    static const std::string kBroken =
        "echo 'brokenzip: bad header in FILE_ID.DIZ' >&2\necho 'brokenzip: giving up'\nexit 2\n";
    static const struct {
        const char* what;
        std::string command;
        std::string script;  // tools/brokenzip, when not empty
        std::string archive;
        bool heard;
        std::string
            problem;  // on the screen after "'NEWS.ZIP': ", or the log's note when not heard
        std::vector<std::string> words;
        int status;
    } cases[] = {
        {"a damaged archive that names no description file",
         "unzip -qq -o -C %1",
         "",
         "PK\x03\x04 no whole archive",
         false,
         "the archiver ended with status 9; the archive holds no description file",
         {},
         0},
        {"an archiver that ends with an error, the archive naming FILE_ID.DIZ",
         "brokenzip %1",
         kBroken,
         "PK\x03\x04....FILE_ID.DIZ....",
         true,
         "the archiver ended with status 2 and did not give the description file the archive "
         "names; "
         "the TIC's own description is used.",
         {"brokenzip: bad header in FILE_ID.DIZ", "brokenzip: giving up"},
         1},
        {"an archiver that ends with an error, the archive naming none",
         "brokenzip %1",
         kBroken,
         "PK",
         false,
         "the archiver ended with status 2; the archive holds no description file",
         {},
         0},
        {"an archiver that is not there",
         "nosuchzip %1",
         "",
         "PK",
         true,
         "the archiver 'nosuchzip' was not found or could not start; the TIC's own description is "
         "used.",
         {},
         1},
        {"an archiver killed by a signal",
         "brokenzip %1",
         "echo 'brokenzip: out of memory' >&2\nkill -KILL $$\n",
         "PK",
         true,
         "the archiver was stopped by a signal; the TIC's own description is used.",
         {"brokenzip: out of memory"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchBbs bbs;
        lay_out(bbs, c.command);
        if (!c.script.empty()) {
            bbs.write(bbs.host("tools/brokenzip"), "#!/bin/sh\n" + c.script);
            fs::permissions(bbs.host("tools/brokenzip"), fs::perms::owner_all);
        }
        bbs.write(bbs.import_dir() / "NEWS.ZIP", c.archive);
        bbs.write_tic("NEWS.TIC", tic_for("NEWS.ZIP"));
        // Quiet, as cron runs it: what is shown is what the sysop gets mailed.
        ProgramResult result = run_program(bbs, {"-q"}, tools_path(bbs));
        EXPECT_EQ(result.status, c.status);
        const std::string log_text = bbs.read(bbs.bbs() / "import.log");
        if (c.heard) {
            EXPECT_EQ(result.output.find("'NEWS.ZIP': " + c.problem), 0u) << result.output;
        } else {
            EXPECT_EQ(result.output, "") << "nothing to mail";
        }
        const std::vector<std::string> log = log_lines(log_text);
        for (const std::string& word : c.words) {
            EXPECT_NE(result.output.find(word), std::string::npos) << word << "\n" << result.output;
            EXPECT_NE(log_text.find(word), std::string::npos) << word << "\n" << log_text;
        }
        // Each of the archiver's lines on a screen line of its own.
        if (c.words.size() > 1) {
            EXPECT_NE(result.output.find(c.words[0] + "\n" + c.words[1]), std::string::npos)
                << result.output;
        }
        for (const std::string& line : log)
            EXPECT_NE(line.substr(0, 10), "(no time) ") << "one line per event: " << line;
        const std::string logged_problem = c.problem.substr(0, c.problem.find_first_of(";."));
        EXPECT_NE(log_text.find("tic=NEWS.TIC file=NEWS.ZIP area=FIDONEWS " + logged_problem),
                  std::string::npos)
            << log_text;

        // The file is imported all the same, with the TIC's own description.
        EXPECT_TRUE(bbs.exists(bbs.host("c/files/news/news.zip")));
        ParsedListing listing = parse_listing(bbs.read(bbs.data() / "FNEWS.dir"));
        ASSERT_EQ(listing.entries.size(), 1u);
        EXPECT_EQ(listing.entries[0].description, "The file NEWS.ZIP");
    }
}

TEST(ArchiverWords, AFloodOfWordsIsCutOnTheScreenAndInTheLogWhichSaySo) {
    // One line of 10000 characters, then a hundred lines of 100: the log keeps at most 4 KiB of
    // them, each line at most 200 characters, and says that it cut them. A second archive's flood
    // in the same run finds the run's 4 KiB used up.
    ScratchBbs bbs;
    lay_out(bbs, "floodzip %1");
    bbs.write(bbs.host("tools/floodzip"),
              "#!/bin/sh\nhead -c 10000 /dev/zero | tr '\\0' 'w'\necho\n"
              "i=0; while [ $i -lt 100 ]; do printf '%0100d\\n' $i; i=$((i+1)); done\nexit 2\n");
    fs::permissions(bbs.host("tools/floodzip"), fs::perms::owner_all);
    bbs.write(bbs.import_dir() / "NEWS.ZIP", "PK\x03\x04....FILE_ID.DIZ....");
    bbs.write_tic("NEWS.TIC", tic_for("NEWS.ZIP"));
    bbs.write(bbs.import_dir() / "MORE.ZIP", "PK\x03\x04....FILE_ID.DIZ....");
    bbs.write_tic("NEWS2.TIC", tic_for("MORE.ZIP"));
    ProgramResult result = run_program(bbs, {"-q"}, tools_path(bbs));
    EXPECT_EQ(result.status, 1) << "the archive names a description file that did not come out";

    const std::vector<std::string> log = log_lines(bbs.read(bbs.bbs() / "import.log"));
    std::vector<std::string> outputs;
    for (const std::string& line : log)
        if (line.find("archiver output: ") != std::string::npos)
            outputs.push_back(line.substr(line.find("archiver output: ") + 17));
    ASSERT_EQ(outputs.size(), 2u) << joined_lines(log);
    const std::string note =
        " [cut: 20101 bytes; a run logs at most 4096 bytes of archivers' words, 200 characters a "
        "line]";
    EXPECT_EQ(outputs[1], note.substr(1)) << "nothing is left for the second archive's words";
    const std::string& words = outputs[0];
    ASSERT_TRUE(words.ends_with(note)) << words.substr(0, 300) << "..." << words.substr(3900);
    const std::string kept = words.substr(0, words.size() - note.size());
    EXPECT_EQ(kept.substr(0, 203), std::string(200, 'w') + " | ");
    size_t pieces = 0;
    size_t bytes = 0;
    for (size_t start = 0; start <= kept.size(); ++pieces) {
        size_t end = std::min(kept.find(" | ", start), kept.size());
        EXPECT_LE(end - start, 200u);
        bytes += end - start;
        start = end + 3;
    }
    EXPECT_LE(bytes, 4096u);
    EXPECT_EQ(pieces, 1u + (4096 - 200) / 100) << "as many whole lines as fit";

    // The screen (what cron mails) is cut alike.
    EXPECT_EQ(result.output.find(std::string(201, 'w')), std::string::npos);
    EXPECT_NE(result.output.find("(the archiver's output is cut here)"), std::string::npos)
        << result.output.substr(0, 500);
    EXPECT_LT(result.output.size(), 6000u);
}
