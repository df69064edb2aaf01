// Whole runs of the import pass on the two forms of host tree sysops have: the DOS form (drives,
// upper-case names, CONFIG.DAT's archivers) and the form WWIV 5 on Linux leaves (a relative data
// directory, lower-case names, Unix paths, ARCHIVER.DAT). Each test runs on both.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "host/listing.h"
#include "platform/dos.h"
#include "platform/dos_testing.h"
#include "testsupport/archives.h"
#include "testsupport/in_process_run.h"
#include "testsupport/pass_screen.h"
#include "testsupport/scratch_bbs.h"
#include "testsupport/wwiv5_bbs.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kDay = 24 * 60 * 60;

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The file of that name in any case, or the name itself when there is none.
fs::path found(const fs::path& directory, const std::string& name) {
    std::error_code ignored;
    for (const auto& item : fs::directory_iterator(directory, ignored))
        if (strcasecmp(item.path().filename().c_str(), name.c_str()) == 0)
            return item.path();
    return directory / name;
}

// The names in a directory exactly as the host spells them.
std::set<std::string> names_in(const fs::path& directory) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& item : fs::directory_iterator(directory, ignored))
        names.insert(item.path().filename().string());
    return names;
}

// One DIRS.DAT record of a test's host.
struct HostDirectory {
    std::string file_name;  // as DIRS.DAT stores it
    std::string folder;     // the download directory, below the BBS's files directory
    uint16_t max_files = 0;
};

// The DOS form: CONFIG.DAT in C:\BBS names C:\BBS\DATA\ and carries the ZIP archiver, download
// paths like C:\FILES\NEWS\, the inbound D:\FIDO\IN\.
struct DosForm {
    static std::string stored(const std::string& name) { return upper(name); }
    // The news directory's download path as a JSON string.
    static std::string news_path_json() { return R"("C:\\FILES\\NEWS\\")"; }

    void start() { bbs.start(); }
    fs::path data() const { return bbs.data(); }
    fs::path inbound() const { return bbs.import_dir(); }
    fs::path files(const std::string& folder) const { return bbs.host("c/files/" + folder); }
    std::string& console() { return bbs.console; }
    void write(const fs::path& path, const std::string& bytes) const { bbs.write(path, bytes); }
    std::string read(const fs::path& path) const { return bbs.read(path); }

    void write_host(const std::vector<HostDirectory>& directories,
                    const std::string& settings) const {
        bbs.write_config({{"ZIP", "unzip -qq -o -C %1"}});
        std::string records;
        for (const HostDirectory& directory : directories) {
            records += directory_record(directory.file_name,
                                        "C:\\FILES\\" + upper(directory.folder) + "\\", 0,
                                        directory.max_files);
            fs::create_directories(files(directory.folder));
        }
        bbs.write(data() / "DIRS.DAT", records);
        bbs.write_settings("IMPORTDIR=D:\\FIDO\\IN\n" + settings);
    }

    ScratchBbs bbs;
};

// The WWIV 5 form: CONFIG.DAT names the data directory "data" and has no archivers, ARCHIVER.DAT
// has ZIP, DIRS.DAT stores lower-case names and Unix download paths without a trailing separator.
struct Wwiv5Form {
    static std::string stored(const std::string& name) { return lower(name); }
    static std::string news_path_json() { return R"("/home/bbs/files/news")"; }

    void start() { bbs.start(); }
    fs::path data() const { return bbs.data(); }
    fs::path inbound() const { return bbs.import_dir(); }
    fs::path files(const std::string& folder) const {
        return bbs.host("/home/bbs/files/" + folder);
    }
    std::string& console() { return bbs.console(); }
    void write(const fs::path& path, const std::string& bytes) const { bbs.write(path, bytes); }
    std::string read(const fs::path& path) const { return bbs.read(path); }

    void write_host(const std::vector<HostDirectory>& directories,
                    const std::string& settings) const {
        bbs.write_config();
        bbs.write_archivers({{"Zip", "ZIP", kWwiv5Unzip}});
        std::vector<Wwiv5Directory> records;
        for (const HostDirectory& directory : directories)
            records.push_back(
                {directory.file_name, "/home/bbs/files/" + directory.folder, directory.max_files});
        bbs.write_dirs(records);
        bbs.write_settings("IMPORTDIR=/home/bbs/inbound\n" + settings);
    }

    Wwiv5Bbs bbs;
};

// The areas of every test, whose files may be replaced (ok_to_replace 1); TYPO names a directory
// DIRS.DAT does not hold.
const std::string kAreas =
    "FIDONEWS=FNEWS /1/0/0\nNODEDIFF=NODEDIFF /1/0/0\nDOSUTILS=utils /1/0/0\nTYPO=DOSUTL\n";

ListingEntry entry(const std::string& base, const std::string& extension,
                   const std::string& description, uint16_t flags = 0) {
    return {
        listing_form(base, extension), description, "12/15/26", "2:280/1", flags, 1765800000, 1000};
}

template <typename Form>
class HostTrees : public ::testing::Test {
  protected:
    void SetUp() override {
        form.start();
        lay_out(0, true);
    }

    // The host with FNEWS, NODEDIFF (holding at most max_files) and UTILS, spelt as the form stores
    // them (UTILS in upper case in both), and the settings with REPLACE on or off.
    void lay_out(uint16_t nodediff_max_files, bool replace) {
        form.write_host(
            {{fnews(), "news"}, {nodediff(), "nodediff", nodediff_max_files}, {"UTILS", "utils"}},
            std::string("REPLACE=") + (replace ? "1" : "0") + "\n" + kAreas);
    }

    static std::string fnews() { return Form::stored("FNEWS"); }
    static std::string nodediff() { return Form::stored("NODEDIFF"); }

    int run() {
        form.console().clear();
        int status = run_in_process();
        dos_console_flush();
        return status;
    }

    bool shown(const std::string& text) { return form.console().find(text) != std::string::npos; }

    fs::path in(const std::string& name) const { return form.inbound() / name; }
    void write_tic(const std::string& name, const std::string& text) const {
        form.write(in(name), text);
    }

    ParsedListing listing(const std::string& directory) const {
        return parse_listing(form.read(found(form.data(), directory + ".dir")));
    }
    std::vector<std::string> listed_names(const std::string& directory) const {
        std::vector<std::string> names;
        for (const ListingEntry& listed : listing(directory).entries)
            names.push_back(listed.file_name);
        return names;
    }
    std::vector<std::pair<std::string, std::string>> texts(const std::string& directory) const {
        return parse_ext(form.read(found(form.data(), directory + ".ext"))).entries;
    }

    // A listing and .EXT in the host's spelling (upper case in the DOS form) with these entries,
    // and their files in the download directory.
    void write_listing(const std::string& directory, const std::string& folder,
                       const std::vector<ListingEntry>& entries,
                       const std::vector<std::pair<std::string, std::string>>& ext_texts) const {
        const std::string extension = std::is_same_v<Form, DosForm> ? ".DIR" : ".dir";
        const std::string ext_extension = std::is_same_v<Form, DosForm> ? ".EXT" : ".ext";
        form.write(form.data() / (directory + extension), listing_file(entries));
        std::string ext;
        for (const auto& [name, text] : ext_texts)
            ext += ext_entry(name, text);
        if (!ext.empty())
            form.write(form.data() / (directory + ext_extension), ext);
        for (const ListingEntry& listed : entries)
            form.write(form.files(folder) / lower(short_form(listed.file_name)),
                       "old " + listed.file_name);
    }

    // "NODEDIFF.A51" of "NODEDIFF.A51" or "FOO     .ZIP".
    static std::string short_form(const std::string& name12) {
        std::string name;
        for (char c : name12)
            if (c != ' ')
                name += c;
        return name;
    }

    void clear_inbound() const {
        fs::remove_all(form.inbound());
        fs::create_directories(form.inbound());
    }

    // The clock set that many seconds after the TIC arrived here (its inode change time).
    void age_tic(const std::string& name, int64_t age) const {
        struct stat status;
        ASSERT_EQ(stat(in(name).c_str(), &status), 0);
        const int64_t now = status.st_ctim.tv_sec + age;
        dos_set_clock([now] { return now; });
    }

    Form form;
};

struct FormNames {
    template <typename Form>
    static std::string GetName(int) {
        return std::is_same_v<Form, DosForm> ? "Dos" : "Wwiv5";
    }
};

using Forms = ::testing::Types<DosForm, Wwiv5Form>;
TYPED_TEST_SUITE(HostTrees, Forms, FormNames);

// A typo in KESTRAN.INI is the sysop's to fix: the TIC and file wait for it. An area KESTRAN.INI
// does not name is not carried here: its TIC and file go.
TYPED_TEST(HostTrees, ASettingsErrorKeepsTheFileAnAreaNotCarriedDeletesIt) {
    this->form.write(this->in("TOOL.ZIP"), "tool");
    this->write_tic("TOOL.TIC", tic_text("typo", "TOOL.ZIP", "A tool"));
    this->form.write(this->in("WX.ZIP"), "weather");
    this->write_tic("WX.TIC", tic_text("weather", "WX.ZIP", "Weather"));

    EXPECT_EQ(this->run(), kStatusNeedsSysop);

    EXPECT_TRUE(this->shown(
        kept("TOOL.TIC", "area 'TYPO' names directory 'DOSUTL', which DIRS.DAT does not hold")))
        << this->form.console();
    EXPECT_TRUE(this->shown(no_directory("weather", "WX.ZIP"))) << this->form.console();
    EXPECT_EQ(names_in(this->form.inbound()), (std::set<std::string>{"TOOL.TIC", "TOOL.ZIP"}));

    // Once the settings are right, the kept TIC is imported.
    this->form.write_host({{"UTILS", "utils"}}, "REPLACE=1\nTYPO=UTILS\n");
    EXPECT_EQ(this->run(), kStatusClean) << this->form.console();
    EXPECT_TRUE(fs::is_empty(this->form.inbound()));
    EXPECT_EQ(this->form.read(this->form.files("utils") / "tool.zip"), "tool");
    EXPECT_EQ(this->listed_names("UTILS"), std::vector<std::string>{listing_form("TOOL", "ZIP")});
}

// A directory holding maxfiles entries takes a file only in place of one it replaces; otherwise
// the TIC and file wait, however long.
TYPED_TEST(HostTrees, AFullDirectoryTakesOnlyReplacements) {
    const struct {
        const char* label;
        std::string file;
        std::string replaces;  // "" for no Replaces line
        bool taken;
        std::vector<std::string> listed_after;
    } cases[] = {
        {"a new file waits",
         "NODEDIFF.A58",
         "",
         false,
         {listing_form("NODEDIFF", "A44"), listing_form("NODEDIFF", "A51")}},
        {"a file replacing one is taken",
         "NODEDIFF.A58",
         "NODEDIFF.A51",
         true,
         {listing_form("NODEDIFF", "A44"), listing_form("NODEDIFF", "A58")}},
        {"a file sent again under its name is taken",
         "NODEDIFF.A51",
         "",
         true,
         {listing_form("NODEDIFF", "A44"), listing_form("NODEDIFF", "A51")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        this->clear_inbound();
        this->lay_out(2, true);
        this->write_listing(
            this->nodediff(), "nodediff",
            {entry("NODEDIFF", "A44", "Day 44"), entry("NODEDIFF", "A51", "Day 51")}, {});
        this->form.write(this->in(c.file), "new diff");
        this->write_tic("DIFF.TIC", tic_text("NODEDIFF", c.file, "Nodediff", c.replaces));
        // Three weeks after the TIC arrived: a full directory is no missing file, the TIC still
        // waits, and the sysop is to make room.
        this->age_tic("DIFF.TIC", 21 * kDay);

        EXPECT_EQ(this->run(), c.taken ? kStatusClean : kStatusNeedsSysop);

        EXPECT_EQ(this->listed_names(this->nodediff()), c.listed_after);
        EXPECT_EQ(this->form.read(this->form.files("nodediff") / lower(c.file)),
                  c.taken ? "new diff" : "");
        if (c.taken) {
            EXPECT_TRUE(fs::is_empty(this->form.inbound())) << this->form.console();
        } else {
            EXPECT_TRUE(this->shown(
                kept("DIFF.TIC", "directory '" + this->nodediff() + "' is full (2 of 2 files)")))
                << this->form.console();
            EXPECT_EQ(names_in(this->form.inbound()), (std::set<std::string>{"DIFF.TIC", c.file}));
        }
    }
}

// The host shows no extended description for a one-line description file, and no flag.
TYPED_TEST(HostTrees, AOneLineDescriptionFileGivesNoExtendedDescription) {
    ASSERT_TRUE(require_tool("zip"));
    const struct {
        const char* label;
        std::string diz;
        std::string ext_text;  // "" for none
    } cases[] = {
        {"one line", "Fidonews issue 50\r\n", ""},
        {"one line without line end", "Fidonews issue 50", ""},
        {"one line, then blank lines", "Fidonews issue 50\r\n\r\n  \r\n", ""},
        {"two lines", "Fidonews issue 50\r\nThe second line\r\n", "The second line\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        this->clear_inbound();
        fs::remove(found(this->form.data(), this->fnews() + ".dir"));
        fs::remove(found(this->form.data(), this->fnews() + ".ext"));
        ASSERT_TRUE(make_zip(this->in("FNEWS50.ZIP"), {{"FILE_ID.DIZ", c.diz, ""}}));
        this->write_tic("FNEWS50.TIC", tic_text("fidonews", "FNEWS50.ZIP", "From the TIC"));

        EXPECT_EQ(this->run(), kStatusClean) << this->form.console();

        ParsedListing listed = this->listing(this->fnews());
        ASSERT_EQ(listed.entries.size(), 1u) << this->form.console();
        EXPECT_EQ(listed.entries[0].description, "Fidonews issue 50");
        EXPECT_EQ((listed.entries[0].flags & kExtendedDescriptionFlag) != 0, !c.ext_text.empty());
        const auto ext = this->texts(this->fnews());
        if (c.ext_text.empty()) {
            EXPECT_TRUE(ext.empty());
        } else {
            ASSERT_EQ(ext.size(), 1u);
            EXPECT_EQ(ext[0].first, listing_form("FNEWS50", "ZIP"));
            EXPECT_EQ(ext[0].second, c.ext_text);
        }
    }
}

// Nodediff echoes replace last week's file by wildcard: every matching entry goes with its .EXT
// text and its file; a pattern that names no file of its own replaces nothing.
TYPED_TEST(HostTrees, WildcardReplacesTakeOutEveryMatchingEntry) {
    const std::string a44 = listing_form("NODEDIFF", "A44");
    const std::string a51 = listing_form("NODEDIFF", "A51");
    const std::string a58 = listing_form("NODEDIFF", "A58");
    const std::string z51 = listing_form("NODELIST", "Z51");
    const struct {
        const char* label;
        std::string replaces;
        std::vector<ListingEntry> before;
        std::vector<std::string> listed_after;
        std::vector<std::string> texts_after;  // names of the .EXT entries left
        std::vector<std::string> files_gone;
        bool says_nothing_replaced;
    } cases[] = {
        {"last week's nodediff",
         "NODEDIFF.A*",
         {entry("NODELIST", "Z51", "Nodelist", kExtendedDescriptionFlag),
          entry("NODEDIFF", "A51", "Day 51", kExtendedDescriptionFlag)},
         {z51, a58},
         {z51},
         {"nodediff.a51"},
         false},
        {"two matching entries",
         "nodediff.a*",
         {entry("NODEDIFF", "A44", "Day 44", kExtendedDescriptionFlag),
          entry("NODELIST", "Z51", "Nodelist", kExtendedDescriptionFlag),
          entry("NODEDIFF", "A51", "Day 51", kExtendedDescriptionFlag)},
         {z51, a58},
         {z51},
         {"nodediff.a44", "nodediff.a51"},
         false},
        {"every file",
         "*.*",
         {entry("NODELIST", "Z51", "Nodelist", kExtendedDescriptionFlag),
          entry("NODEDIFF", "A51", "Day 51", kExtendedDescriptionFlag)},
         {z51, a51, a58},
         {z51, a51},
         {},
         true},
        {"every base name",
         "????????.A51",
         {entry("NODEDIFF", "A51", "Day 51", kExtendedDescriptionFlag)},
         {a51, a58},
         {a51},
         {},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        this->clear_inbound();
        fs::remove_all(this->form.files("nodediff"));
        fs::create_directories(this->form.files("nodediff"));
        std::vector<std::pair<std::string, std::string>> ext_texts;
        for (const ListingEntry& listed : c.before)
            ext_texts.push_back({listed.file_name, "About " + listed.file_name + "\r\n"});
        this->write_listing(this->nodediff(), "nodediff", c.before, ext_texts);
        this->form.write(this->in("NODEDIFF.A58"), "diff 58");
        this->write_tic("DIFF.TIC",
                        tic_text("NODEDIFF", "NODEDIFF.A58", "Nodediff day 58", c.replaces));

        this->run();

        EXPECT_EQ(this->listed_names(this->nodediff()), c.listed_after) << this->form.console();
        std::vector<std::string> text_names;
        for (const auto& [name, text] : this->texts(this->nodediff())) {
            text_names.push_back(name);
            EXPECT_EQ(text, "About " + name + "\r\n");
        }
        EXPECT_EQ(text_names, c.texts_after);
        for (const std::string& file : c.files_gone)
            EXPECT_FALSE(fs::exists(this->form.files("nodediff") / file)) << file;
        for (const ListingEntry& listed : c.before) {
            const bool still_listed = std::find(c.listed_after.begin(), c.listed_after.end(),
                                                listed.file_name) != c.listed_after.end();
            EXPECT_EQ(fs::exists(this->form.files("nodediff") /
                                 lower(this->short_form(listed.file_name))),
                      still_listed)
                << listed.file_name;
        }
        EXPECT_EQ(this->form.read(this->form.files("nodediff") / "nodediff.a58"), "diff 58");
        EXPECT_EQ(this->shown(kBoldBlue + "Replaces '" + c.replaces +
                              "' names no file of its own: nothing is replaced.\r\n"),
                  c.says_nothing_replaced)
            << this->form.console();
    }
}

// New listings take DIRS.DAT's spelling and the extensions WWIV 5 on Linux opens; an existing pair
// of any spelling is used where it is.
TYPED_TEST(HostTrees, ListingsAreCreatedInTheHostsSpellingAndFoundInAnyOther) {
    ASSERT_TRUE(require_tool("zip"));
    ASSERT_TRUE(
        make_zip(this->in("TOOL.ZIP"), {{"FILE_ID.DIZ", "A tool\r\nThat does things\r\n", ""}}));
    this->write_tic("TOOL.TIC", tic_text("DOSUTILS", "TOOL.ZIP", "Tool"));
    ASSERT_TRUE(make_zip(this->in("FNEWS50.ZIP"), {{"FILE_ID.DIZ", "Issue 50\r\nNews\r\n", ""}}));
    this->write_tic("FNEWS50.TIC", tic_text("FIDONEWS", "FNEWS50.ZIP", "Issue 50"));

    EXPECT_EQ(this->run(), kStatusClean) << this->form.console();

    const std::set<std::string> created = {"UTILS.dir", "UTILS.ext", this->fnews() + ".dir",
                                           this->fnews() + ".ext"};
    std::set<std::string> listings;
    for (const std::string& name : names_in(this->form.data())) {
        const std::string extension = fs::path(name).extension().string();
        if (strcasecmp(extension.c_str(), ".dir") == 0 ||
            strcasecmp(extension.c_str(), ".ext") == 0)
            listings.insert(name);
    }
    EXPECT_EQ(listings, created);

    // The sysop's own spelling of an existing pair is kept, and the pair grows.
    for (const std::string& name : created)
        fs::remove(this->form.data() / name);
    this->form.write(this->form.data() / "utils.DIR",
                     listing_file({entry("OLD", "ZIP", "Old", kExtendedDescriptionFlag)}));
    this->form.write(this->form.data() / "utils.EXT",
                     ext_entry(listing_form("OLD", "ZIP"), "Old text\r\n"));
    ASSERT_TRUE(
        make_zip(this->in("TOOL.ZIP"), {{"FILE_ID.DIZ", "A tool\r\nThat does things\r\n", ""}}));
    this->write_tic("TOOL.TIC", tic_text("DOSUTILS", "TOOL.ZIP", "Tool"));

    EXPECT_EQ(this->run(), kStatusClean) << this->form.console();

    std::set<std::string> data_names = names_in(this->form.data());
    EXPECT_EQ(data_names.count("UTILS.dir") + data_names.count("UTILS.ext"), 0u);
    ParsedListing utils = parse_listing(this->form.read(this->form.data() / "utils.DIR"));
    ASSERT_EQ(utils.entries.size(), 2u);
    EXPECT_EQ(utils.entries[1].file_name, listing_form("TOOL", "ZIP"));
    ParsedExt ext = parse_ext(this->form.read(this->form.data() / "utils.EXT"));
    ASSERT_EQ(ext.entries.size(), 2u);
    EXPECT_EQ(ext.entries[0].second, "Old text\r\n");
    EXPECT_EQ(ext.entries[1].first, listing_form("TOOL", "ZIP"));
}

// NODEDIFF.A58's extension names no archiver; its content says it is a ZIP.
TYPED_TEST(HostTrees, AnArchiveKnownByItsContentGivesItsDescription) {
    ASSERT_TRUE(require_tool("zip"));
    ASSERT_TRUE(make_zip(this->in("NODEDIFF.A58"),
                         {{"FILE_ID.DIZ", "Nodediff for day 58\r\nApply to NODELIST.351\r\n", ""},
                          {"NODEDIFF.058", "diff", ""}}));
    this->write_tic("DIFF.TIC", tic_text("NODEDIFF", "NODEDIFF.A58", "From the TIC"));

    EXPECT_EQ(this->run(), kStatusClean) << this->form.console();

    ParsedListing listed = this->listing(this->nodediff());
    ASSERT_EQ(listed.entries.size(), 1u) << this->form.console();
    EXPECT_EQ(listed.entries[0].description, "Nodediff for day 58");
    EXPECT_NE(listed.entries[0].flags & kExtendedDescriptionFlag, 0);
    const auto ext = this->texts(this->nodediff());
    ASSERT_EQ(ext.size(), 1u);
    EXPECT_EQ(ext[0].second, "Apply to NODELIST.351\r\n");
}

// A file whose name the listing holds, sent without Replaces: with REPLACE on it replaces the
// entry, its text and its file; with REPLACE off the TIC is set aside and nothing changes.
TYPED_TEST(HostTrees, AFileSentAgainUnderItsName) {
    ASSERT_TRUE(require_tool("zip"));
    for (bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "REPLACE on" : "REPLACE off");
        this->clear_inbound();
        this->lay_out(0, replace);
        const std::string fnews50 = listing_form("FNEWS50", "ZIP");
        this->write_listing(this->fnews(), "news",
                            {entry("FNEWS50", "ZIP", "Old issue 50", kExtendedDescriptionFlag)},
                            {{fnews50, "Old text\r\n"}});
        const std::string old_file = this->form.read(this->form.files("news") / "fnews50.zip");
        ASSERT_TRUE(make_zip(this->in("FNEWS50.ZIP"),
                             {{"FILE_ID.DIZ", "New issue 50\r\nNew text\r\n", ""}}));
        const std::string new_file = this->form.read(this->in("FNEWS50.ZIP"));
        this->write_tic("X.TIC", tic_text("FIDONEWS", "FNEWS50.ZIP", "Issue 50"));

        EXPECT_EQ(this->run(), replace ? kStatusClean : kStatusNeedsSysop);

        ParsedListing listed = this->listing(this->fnews());
        ASSERT_EQ(listed.entries.size(), 1u) << this->form.console();
        EXPECT_EQ(listed.entries[0].file_name, fnews50);
        const auto ext = this->texts(this->fnews());
        ASSERT_EQ(ext.size(), 1u);
        if (replace) {
            EXPECT_EQ(listed.entries[0].description, "New issue 50");
            EXPECT_EQ(listed.entries[0].size, new_file.size());
            EXPECT_EQ(ext[0].second, "New text\r\n");
            EXPECT_EQ(this->form.read(this->form.files("news") / "fnews50.zip"), new_file);
            EXPECT_TRUE(fs::is_empty(this->form.inbound()));
        } else {
            EXPECT_TRUE(this->shown(
                set_aside("X.TIC", "'FNEWS50.ZIP' is listed already and REPLACE is off", "x.dup")))
                << this->form.console();
            EXPECT_EQ(listed.entries[0].description, "Old issue 50");
            EXPECT_EQ(ext[0].second, "Old text\r\n");
            EXPECT_EQ(this->form.read(this->form.files("news") / "fnews50.zip"), old_file);
            EXPECT_EQ(names_in(this->form.inbound()),
                      (std::set<std::string>{"FNEWS50.ZIP", "x.dup"}));
            EXPECT_EQ(this->form.read(this->in("FNEWS50.ZIP")), new_file);
        }
    }
}

// The program's own traffic is never published; description files sent as files are imported.
TYPED_TEST(HostTrees, TheProgramsOwnFilesAreRefusedDescriptionFilesImported) {
    for (const char* file : {"OTHER.TIC", "other.tic", "OTHER.Sec", "OTHER.BAD", "other.dup"}) {
        SCOPED_TRACE(file);
        this->clear_inbound();
        // The named TIC is read as the TIC it is (it waits for FOO.ZIP), never published.
        const std::string other = "Area FIDONEWS\r\nFile FOO.ZIP\r\nPw SECRET\r\n";
        this->form.write(this->in(file), other);
        this->write_tic("X.TIC", tic_text("FIDONEWS", file, "Sneaky"));

        EXPECT_EQ(this->run(), kStatusNeedsSysop);

        EXPECT_TRUE(this->shown(refused(file))) << this->form.console();
        EXPECT_FALSE(fs::exists(this->in("X.TIC")));
        EXPECT_EQ(this->form.read(this->in(file)), other);
        EXPECT_TRUE(fs::is_empty(this->form.files("news")));
        EXPECT_TRUE(this->listing(this->fnews()).entries.empty());
    }

    // The archive's description is pulled out before the incoming description files are placed.
    ASSERT_TRUE(require_tool("zip"));
    this->clear_inbound();
    ASSERT_TRUE(make_zip(this->in("FOO.ZIP"), {{"FILE_ID.DIZ", "Foo's own\r\nlong text\r\n", ""}}));
    this->write_tic("A.TIC", tic_text("FIDONEWS", "FOO.ZIP", "Foo"));
    this->form.write(this->in("FILE_ID.DIZ"), "A description file\r\nsent as a file\r\n");
    this->write_tic("B.TIC", tic_text("FIDONEWS", "FILE_ID.DIZ", "The DIZ"));
    this->form.write(this->in("DESC.SDI"), "Another one\r\n");
    this->write_tic("C.TIC", tic_text("FIDONEWS", "DESC.SDI", "The SDI"));

    EXPECT_EQ(this->run(), kStatusClean) << this->form.console();

    EXPECT_TRUE(fs::is_empty(this->form.inbound()));
    EXPECT_EQ(this->form.read(this->form.files("news") / "file_id.diz"),
              "A description file\r\nsent as a file\r\n");
    EXPECT_EQ(this->form.read(this->form.files("news") / "desc.sdi"), "Another one\r\n");
    ParsedListing listed = this->listing(this->fnews());
    ASSERT_EQ(listed.entries.size(), 3u);
    EXPECT_EQ(listed.entries[0].description, "Foo's own");
    EXPECT_EQ(listed.entries[1].file_name, listing_form("FILE_ID", "DIZ"));
    EXPECT_EQ(listed.entries[1].description, "The DIZ");
    EXPECT_EQ(listed.entries[2].file_name, listing_form("DESC", "SDI"));
    EXPECT_EQ(listed.entries[2].description, "The SDI");
}

}  // namespace

// ---- Beside a running BBS -----------------------------------------------------------------------

namespace {

std::string u16_bytes(uint16_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// An INSTANCE.DAT record: user at 2, flags at 4, location at 6, every other byte 0xAA.
std::string node_record(uint16_t flags, uint16_t location) {
    std::string record(100, '\xAA');
    record.replace(2, 2, u16_bytes(3));
    record.replace(4, 2, u16_bytes(flags));
    record.replace(6, 2, u16_bytes(location));
    return record;
}

std::string allow_records(const std::vector<std::string>& names) {
    std::string bytes;
    for (const std::string& name : names)
        bytes += name + std::string(13 - name.size(), '\0');
    return bytes;
}

}  // namespace

// A node uploading holds a copy of a listing it will save over the live one: the TICs wait, at
// info, and after a day as a warning; once the node is done they are imported.
TYPED_TEST(HostTrees, ANodeUploadingOrEditingDirectoriesMakesTicsWait) {
    this->form.write(this->in("TOOL.ZIP"), "tool");
    this->write_tic("TOOL.TIC", tic_text("DOSUTILS", "TOOL.ZIP", "A tool"));
    const fs::path instances = found(this->form.data(), "INSTANCE.DAT");
    const std::string reason = "node(s) 1 of the BBS are uploading or editing directories";
    for (uint16_t location : {43, 19}) {
        this->form.write(instances, node_record(0x0001, 20) + node_record(0x0001, location));
        dos_set_clock([] { return ScratchBbs::kClock; });
        this->age_tic("TOOL.TIC", 60);
        EXPECT_EQ(this->run(), kStatusClean) << location;
        EXPECT_TRUE(this->shown(kept("TOOL.TIC", reason))) << this->form.console();
        EXPECT_EQ(names_in(this->form.inbound()), (std::set<std::string>{"TOOL.TIC", "TOOL.ZIP"}));
        EXPECT_FALSE(fs::exists(found(this->form.data(), "UTILS.DIR")));
    }
    this->age_tic("TOOL.TIC", kDay + 1);
    EXPECT_EQ(this->run(), kStatusNeedsSysop);
    EXPECT_TRUE(this->shown(kept("TOOL.TIC", reason + " (it has waited more than a day)")))
        << this->form.console();

    this->form.write(instances, node_record(0x0000, 43) + node_record(0x0001, 20));
    EXPECT_EQ(this->run(), kStatusClean) << this->form.console();
    EXPECT_TRUE(fs::is_empty(this->form.inbound()));
    EXPECT_EQ(this->listed_names("UTILS"), std::vector<std::string>{listing_form("TOOL", "ZIP")});
}

// ALLOW.DAT, STATUS.DAT, SMW.DAT and the sysop's logon bit as the BBS's own upload leaves them; the
// ones the BBS does not keep are not made (SMW.DAT excepted).
TYPED_TEST(HostTrees, ImportsAreToldToTheBbsInItsOwnFiles) {
    // NODEDIFF sends the sysop a message for each file and has a title in DIRS.DAT.
    this->form.write_host({{this->fnews(), "news"}, {this->nodediff(), "nodediff"}},
                          "REPLACE=1\nFIDONEWS=FNEWS /1/0/0\nNODEDIFF=NODEDIFF /1/0/1\n");
    const fs::path dirs = found(this->form.data(), "DIRS.DAT");
    std::string table = this->form.read(dirs);
    table.replace(141, 20, "Nodelist differences");
    this->form.write(dirs, table);
    const fs::path config = found(this->form.bbs.bbs(), "CONFIG.DAT");
    std::string config_bytes = this->form.read(config);
    config_bytes.replace(5313, 2, u16_bytes(1024));  // userreclen
    config_bytes.replace(5621, 2, u16_bytes(800));   // sysstatusoffset
    this->form.write(config, config_bytes);
    const std::string users(3 * 1024, '\x01');
    this->form.write(this->form.data() / "USER.LST", users);
    std::string status(151, '\xAA');
    status.replace(83, 2, u16_bytes(0x01FF));
    this->form.write(this->form.data() / "STATUS.DAT", status);
    this->form.write(this->form.data() / "ALLOW.DAT", allow_records({"nodediff.a50", "zzz.zip"}));
    this->write_listing(this->nodediff(), "nodediff", {entry("NODEDIFF", "A50", "Week 50")}, {});

    this->form.write(this->in("NODEDIFF.A51"), "diff 51");
    this->write_tic("A.TIC", tic_text("NODEDIFF", "NODEDIFF.A51", "Week 51", "NODEDIFF.A50"));
    this->form.write(this->in("README"), "read me");
    this->write_tic("B.TIC", tic_text("FIDONEWS", "README", "Read me"));
    EXPECT_EQ(this->run(), kStatusClean) << this->form.console();

    EXPECT_EQ(this->form.read(this->form.data() / "ALLOW.DAT"),
              allow_records({"nodediff.a51", "readme.", "zzz.zip"}));
    std::string counted = status;
    counted.replace(83, 2, u16_bytes(0x0201));
    counted[63] = '\xAB';
    EXPECT_EQ(this->form.read(this->form.data() / "STATUS.DAT"), counted);
    std::string message(85, '\0');
    message.replace(0, 45, "New file NODEDIFF.A51 in Nodelist differences");
    message.replace(83, 2, u16_bytes(1));
    EXPECT_EQ(this->form.read(found(this->form.data(), "SMW.DAT")), message);
    std::string flagged = users;
    flagged[1024 + 800] = '\x21';
    EXPECT_EQ(this->form.read(this->form.data() / "USER.LST"), flagged);

    // filechange counts runs with imports, uptoday files; a run without imports changes nothing.
    this->form.write(this->in("NODEDIFF.A52"), "diff 52");
    this->write_tic("C.TIC", tic_text("NODEDIFF", "NODEDIFF.A52", "Week 52"));
    EXPECT_EQ(this->run(), kStatusClean) << this->form.console();
    EXPECT_EQ(this->run(), kStatusClean) << this->form.console();
    counted.replace(83, 2, u16_bytes(0x0202));
    counted[63] = '\xAC';
    EXPECT_EQ(this->form.read(this->form.data() / "STATUS.DAT"), counted);
    message += message;
    message.replace(85 + 20, 1, "2");
    EXPECT_EQ(this->form.read(found(this->form.data(), "SMW.DAT")), message);
}

// On a tree without ALLOW.DAT and STATUS.DAT nothing is made; a bare name on a tree with dirs.json
// goes into ALLOW.DAT without its point.
TYPED_TEST(HostTrees, HostFilesTheBbsDoesNotKeepAreNotMade) {
    this->form.write(this->in("README"), "read me");
    this->write_tic("B.TIC", tic_text("FIDONEWS", "README", "Read me"));
    EXPECT_EQ(this->run(), kStatusClean) << this->form.console();
    for (const char* name : {"ALLOW.DAT", "STATUS.DAT", "SMW.DAT", "USER.LST"})
        EXPECT_FALSE(fs::exists(found(this->form.data(), name))) << name;

    this->form.write(this->form.data() / "dirs.json",
                     R"({"version": 1, "dirs": [{"name": "News", "filename": ")" + this->fnews() +
                         R"(", "path": )" + TypeParam::news_path_json() + "}]}");
    this->form.write(this->form.data() / "ALLOW.DAT", allow_records({"readme."}));
    this->form.write(this->in("NOTES"), "notes");
    this->write_tic("C.TIC", tic_text("FIDONEWS", "NOTES", "Notes"));
    EXPECT_EQ(this->run(), kStatusClean) << this->form.console();
    EXPECT_EQ(this->form.read(this->form.data() / "ALLOW.DAT"),
              allow_records({"notes", "readme."}));
}

// An area whose ok_to_replace is off replaces nothing, REPLACE or not: its Replaces are not
// followed, and a file of a listed name is set aside as a duplicate.
TYPED_TEST(HostTrees, AnAreaWithOkToReplaceOffReplacesNothing) {
    this->form.write_host({{this->fnews(), "news"}, {this->nodediff(), "nodediff"}},
                          "REPLACE=1\nFIDONEWS=FNEWS /0/0/0\nNODEDIFF=NODEDIFF /0/0/0\n");
    this->write_listing(this->nodediff(), "nodediff", {entry("NODEDIFF", "A50", "Week 50")}, {});
    this->write_listing(this->fnews(), "news", {entry("FNEWS50", "ZIP", "Issue 50")}, {});
    this->form.write(this->in("NODEDIFF.A51"), "diff 51");
    this->write_tic("A.TIC", tic_text("NODEDIFF", "NODEDIFF.A51", "Week 51", "NODEDIFF.A50"));
    this->form.write(this->in("FNEWS50.ZIP"), "issue 50 again");
    this->write_tic("B.TIC", tic_text("FIDONEWS", "FNEWS50.ZIP", "Issue 50"));

    EXPECT_EQ(this->run(), kStatusNeedsSysop);

    EXPECT_EQ(this->listed_names(this->nodediff()),
              (std::vector<std::string>{listing_form("NODEDIFF", "A50"),
                                        listing_form("NODEDIFF", "A51")}));
    EXPECT_TRUE(fs::exists(this->form.files("nodediff") / "nodediff.a50"));
    EXPECT_TRUE(this->shown(set_aside(
        "B.TIC", "'FNEWS50.ZIP' is listed already and its area's ok_to_replace is off", "b.dup")))
        << this->form.console();
    EXPECT_EQ(this->listing(this->fnews()).entries.at(0).description, "Issue 50");
}
