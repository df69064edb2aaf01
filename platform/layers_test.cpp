// Keeps the rooms of the source tree looking the right way (HACKING.md draws them): platform/
// includes only itself, host/ only itself and platform/, console/ only itself and platform/,
// import/ no run/ and no view/, no program code includes the test machinery, and no two rooms
// include each other, directly or round a circle. Tests (*_test.cpp) may include anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/source_tree.h"

namespace fs = std::filesystem;

namespace {

using Arrow = std::pair<std::string, std::string>;  // the including room, the included one

// Arrows that break the rules today and are being taken away; each must still be there (a stale
// entry fails the test, so that the rule is switched on the day the arrow goes).
const std::set<Arrow> kPendingArrows = {};

const std::set<std::string> kProgramRooms = {"platform", "host", "console",
                                             "import",   "run",  "view"};
const std::set<std::string> kTestRooms = {"testsupport", "platform/testing"};

// One quoted include of a program file.
struct Include {
    std::string file;  // as "host/listing.cpp"
    int line;
    std::string room;  // of the included file: "platform/testing" or its first folder
};

// The room of a path below the source root: its folder, "platform/testing" kept whole.
std::string room_of(const std::string& path) {
    if (path.starts_with("platform/testing/"))
        return "platform/testing";
    size_t slash = path.find('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Whether a file of one room may include a file of another.
bool may_include(const std::string& room, const std::string& target) {
    if (kProgramRooms.count(room) != 0 && kTestRooms.count(target) != 0)
        return false;
    if (room == "platform")
        return target == "platform";
    if (room == "host")
        return target == "host" || target == "platform";
    if (room == "console")
        return target == "console" || target == "platform";
    if (room == "import")
        return target != "run" && target != "view";
    if (room == "platform/testing")
        return target == "platform/testing" || target == "platform";
    return true;
}

// The quoted includes of one file's text (#include "x/y.h"), by line.
std::vector<Include> includes_of(const std::string& file, const std::string& text) {
    std::vector<Include> found;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        size_t hash = line.find_first_not_of(" \t");
        if (hash == std::string::npos || line[hash] != '#')
            continue;
        size_t word = line.find_first_not_of(" \t", hash + 1);
        if (word == std::string::npos || line.compare(word, 7, "include") != 0)
            continue;
        size_t open = line.find('"', word + 7);
        size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close == std::string::npos)
            continue;
        std::string room = room_of(line.substr(open + 1, close - open - 1));
        if (!room.empty())
            found.push_back({file, number, room});
    }
    return found;
}

// A circle of rooms through the arrows given, as "a -> b -> a"; "" when there is none.
std::string circle_in(const std::map<std::string, std::set<std::string>>& arrows) {
    std::map<std::string, int> state;  // 1: on the path being walked, 2: done
    std::vector<std::string> path;
    std::string circle;
    std::function<void(const std::string&)> walk = [&](const std::string& room) {
        state[room] = 1;
        path.push_back(room);
        auto out = arrows.find(room);
        if (out != arrows.end()) {
            for (const std::string& next : out->second) {
                if (!circle.empty())
                    break;
                if (state[next] == 1) {
                    bool inside = false;
                    for (const std::string& step : path) {
                        inside = inside || step == next;
                        if (inside)
                            circle += step + " -> ";
                    }
                    circle += next;
                } else if (state[next] == 0) {
                    walk(next);
                }
            }
        }
        path.pop_back();
        state[room] = 2;
    };
    for (const auto& [room, targets] : arrows)
        if (circle.empty() && state[room] == 0)
            walk(room);
    return circle;
}

// Every broken rule among the includes of program files, pending arrows aside; pending arrows
// that no include uses any more are reported too.
std::vector<std::string> layer_problems(const std::vector<Include>& includes,
                                        const std::set<Arrow>& pending) {
    std::vector<std::string> problems;
    std::map<std::string, std::set<std::string>> arrows;
    std::set<Arrow> used;
    for (const Include& include : includes) {
        std::string room = room_of(include.file);
        if (room == include.room)
            continue;
        Arrow arrow{room, include.room};
        if (pending.count(arrow) != 0) {
            used.insert(arrow);
            continue;
        }
        if (!may_include(room, include.room))
            problems.push_back(include.file + ":" + std::to_string(include.line) + " includes " +
                               include.room + "/");
        arrows[room].insert(include.room);
    }
    std::string circle = circle_in(arrows);
    if (!circle.empty())
        problems.push_back("rooms include each other: " + circle);
    for (const Arrow& arrow : pending)
        if (used.count(arrow) == 0)
            problems.push_back(arrow.first + "/ no longer includes " + arrow.second +
                               "/: strike the arrow from the pending list");
    return problems;
}

TEST(Layers, TheCheckFindsWrongWayIncludesAndCirclesAndOnlyThose) {
    static const struct {
        const char* file;
        const char* included;
        bool allowed;
    } cases[] = {
        {"platform/files.cpp", "platform/host_paths.h", true},
        {"platform/files.cpp", "host/listing.h", false},
        {"platform/dos.h", "console/console.h", false},
        {"host/listing.cpp", "platform/dos.h", true},
        {"host/listing.cpp", "import/pass_state.h", false},
        {"host/listing.cpp", "run/settings.h", false},
        {"console/console.cpp", "platform/dos.h", true},
        {"console/console.cpp", "host/listing.h", false},
        {"import/extract.cpp", "host/listing.h", true},
        {"import/extract.cpp", "console/console.h", true},
        {"import/extract.cpp", "run/settings.h", false},
        {"import/extract.cpp", "view/listing_view.h", false},
        {"run/run.cpp", "import/import_pass.h", true},
        {"view/listing_view.cpp", "host/listing.h", true},
        {"run/run.cpp", "testsupport/scratch_bbs.h", false},
        {"host/listing.cpp", "platform/testing/faults.h", false},
        {"platform/testing/faults.cpp", "platform/host_calls.h", true},
        {"platform/testing/faults.cpp", "host/listing.h", false},
        {"testsupport/scratch_bbs.cpp", "platform/testing/faults.h", true},
    };
    for (const auto& c : cases) {
        std::string text = "// a comment\n#include <string>\n  #  include \"" +
                           std::string(c.included) + "\"  // why\n";
        std::vector<Include> includes = includes_of(c.file, text);
        ASSERT_EQ(includes.size(), 1u) << c.file << " " << c.included;
        EXPECT_EQ(includes[0].line, 3);
        EXPECT_EQ(layer_problems(includes, {}).empty(), c.allowed) << c.file << " " << c.included;
    }

    std::vector<Include> circle = {{"run/a.cpp", 1, "view"},
                                   {"view/b.cpp", 2, "import"},
                                   {"import/c.cpp", 3, "host"},
                                   {"run/d.cpp", 4, "import"}};
    EXPECT_TRUE(layer_problems(circle, {}).empty()) << "arrows that all look down";
    circle.push_back({"view/e.cpp", 5, "run"});
    EXPECT_EQ(layer_problems(circle, {}),
              (std::vector<std::string>{"rooms include each other: run -> view -> run"}));

    std::vector<Include> pending = {{"import/a.cpp", 7, "run"}, {"run/b.cpp", 8, "import"}};
    EXPECT_TRUE(layer_problems(pending, {{"import", "run"}}).empty())
        << "a pending arrow is neither a wrong way nor part of a circle";
    EXPECT_EQ(layer_problems(pending, {}).size(), 2u) << "the wrong way and the circle";
    EXPECT_EQ(layer_problems({{"run/b.cpp", 8, "import"}}, {{"import", "run"}}),
              (std::vector<std::string>{
                  "import/ no longer includes run/: strike the arrow from the pending list"}));
}

TEST(Layers, TheSourceTreeKeepsItsRooms) {
    std::vector<Include> includes;
    std::vector<std::string> rooms(kProgramRooms.begin(), kProgramRooms.end());
    rooms.insert(rooms.end(), kTestRooms.begin(), kTestRooms.end());
    const std::vector<SourceFile> sources = program_sources(rooms);
    for (const SourceFile& file : sources)
        for (const Include& include : includes_of(file.room + "/" + file.name, file.text))
            includes.push_back(include);
    EXPECT_FALSE(sources.empty()) << "no sources under " << KESTRAN_SOURCE_DIR;
    for (const std::string& problem : layer_problems(includes, kPendingArrows))
        ADD_FAILURE() << problem;
}

}  // namespace
