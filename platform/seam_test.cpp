// Keeps the seam honest: program code outside platform/ reaches the operating system only through
// platform/dos.h. Comments and string literals are ignored; names are matched as whole words, so
// dos_time( or upload_time( are not taken for time(.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "testsupport/source_tree.h"

namespace fs = std::filesystem;

namespace {

// Searches program sources for direct operating system calls with a table of regular expressions,
// each paired with a label for the message. A source is first reduced to its code, with comments
// and literals turned to spaces, and then matched line by line against the whole table. One test
// runs this chain on short samples of both kinds, so that a pattern grown too wide or too narrow
// shows up there. The other runs it on the sources of the five listed directories and reports each
// hit as a failure of its own.
struct ForbiddenCall {
    const char* what;
    std::regex pattern;
};

const std::vector<ForbiddenCall>& forbidden_calls() {
    // A bare call: not a member (".x(", "->x(") and not qualified by a namespace other than "::".
    auto bare = [](const std::string& names) {
        // The name must follow the line's start, a character that is no word character, dot, colon
        // or '>', or a "::" with no word before it. So "= open(" and "::remove(" match, while
        // "std::remove(", "stream.read(" and "dos_rename(" do not, their names following "std::",
        // a dot and an underscore.
        return std::regex("(^|[^\\w.:>]|(^|[^\\w])::)(" + names + ")\\s*\\(");
    };
    // Static, so the expressions are compiled once, on the first call, and not again for each line
    // searched.
    static const std::vector<ForbiddenCall> calls = {
        {"C stdio files", std::regex("\\b(fopen|freopen|fdopen|tmpfile|fclose)\\s*\\(")},
        {"C stdio output", std::regex("\\b(printf|puts|putchar|fputs|fputc|fwrite|fprintf|"
                                      "vprintf|fflush)\\s*\\(")},
        {"standard streams", std::regex("\\b(stdout|stderr|stdin|std::cout|std::cerr|std::cin|"
                                        "std::clog)\\b")},
        {"file streams", std::regex("\\b[io]?fstream\\b|\\bfilebuf\\b")},
        {"std::filesystem", std::regex("\\bstd::filesystem\\b|<filesystem>")},
        {"system headers", std::regex("#\\s*include\\s*<(unistd\\.h|fcntl\\.h|dirent\\.h|sys/[^>]*|"
                                      "spawn\\.h|thread|fstream|iostream|ctime|time\\.h|"
                                      "filesystem)>")},
        {"directories", std::regex("\\b(opendir|readdir|scandir|closedir|mkdir|rmdir|chdir|"
                                   "getcwd)\\s*\\(")},
        {"POSIX files", bare("open|openat|creat|read|write|close|lseek|fsync|ftruncate|"
                             "unlink|remove|rename|link|stat|lstat|fstat|access")},
        {"processes", std::regex("\\b(system|popen|fork|vfork|execl|execlp|execle|execv|execvp|"
                                 "execve|posix_spawn|posix_spawnp|waitpid)\\s*\\(")},
        {"sleeping", std::regex("\\b(sleep|usleep|nanosleep)\\s*\\(|\\bsleep_(for|until)\\b")},
        {"environment", std::regex("\\b(getenv|secure_getenv|setenv|putenv|unsetenv)\\s*\\(|"
                                   "\\benviron\\b")},
        {"clocks", std::regex("\\b(time|clock|gettimeofday|clock_gettime|localtime|localtime_r|"
                              "gmtime|gmtime_r|mktime)\\s*\\(|\\b(system|steady|high_resolution)_"
                              "clock\\b")},
    };
    return calls;
}

// The text with comments and the contents of string and character literals blanked out (line
// breaks kept, so line numbers stay right).
std::string code_only(const std::string& text) {
    // The copy keeps the length of the text, so one index serves both. Scanning reads the
    // untouched text and only the copy is blanked.
    std::string code = text;
    size_t i = 0;
    auto blank = [&](size_t from, size_t to) {
        // The bound on the size matters: an escape at the very end of the text can put the end of
        // a literal one past it.
        for (size_t k = from; k < to && k < code.size(); ++k)
            if (code[k] != '\n')
                code[k] = ' ';
    };
    while (i < text.size()) {
        // Each branch jumps behind the whole comment or literal, so a quote inside a comment opens
        // no string and "//" inside a string opens no comment.
        if (text.compare(i, 2, "//") == 0) {
            size_t end = text.find('\n', i);
            if (end == std::string::npos)
                end = text.size();
            blank(i, end);
            i = end;
        } else if (text.compare(i, 2, "/*") == 0) {
            size_t end = text.find("*/", i + 2);
            end = end == std::string::npos ? text.size() : end + 2;
            blank(i, end);
            i = end;
        } else if (text.compare(i, 2, "R\"") == 0 && (i == 0 || !std::isalnum(text[i - 1]))) {
            size_t open = text.find('(', i);
            // Builds the closing sequence from what stands between the quote and the parenthesis:
            // R"x(abc)x" gives )x" as its end. This branch has to come before that for plain
            // quotes, which would stop at the first quote inside the raw string.
            std::string delimiter = ")" + text.substr(i + 2, open - i - 2) + "\"";
            size_t end = text.find(delimiter, open);
            end = end == std::string::npos ? text.size() : end + delimiter.size();
            // Leaves the R, the opening quote and the closing quote, and blanks the delimiters
            // with the contents.
            blank(i + 2, end - 1);
            i = end;
        } else if (text[i] == '"' || text[i] == '\'') {
            // Only the same kind of quote closes the literal: in '"' the double quote is content
            // and starts no string.
            char quote = text[i];
            size_t end = i + 1;
            // A backslash takes the next character with it, so \" does not end the string.
            // Stopping at a line break keeps an unmatched quote from swallowing the lines after
            // it.
            while (end < text.size() && text[end] != quote && text[end] != '\n')
                end += text[end] == '\\' ? 2 : 1;
            blank(i + 1, end);
            i = end + 1;
        } else {
            ++i;
        }
    }
    return code;
}

// Every forbidden call in the text, as "line N: what: code".
std::vector<std::string> violations(const std::string& text) {
    std::vector<std::string> found;
    // Matching runs on the blanked text, so the code in a message shows spaces where its literals
    // stood. A line is reported once for each group it matches: fopen(getenv("X"), "r") gives two
    // entries, one for files and one for the environment.
    std::istringstream lines(code_only(text));
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number)
        for (const auto& call : forbidden_calls())
            if (std::regex_search(line, call.pattern))
                found.push_back("line " + std::to_string(number) + ": " + call.what + ": " + line);
    return found;
}

TEST(Seam, TheCheckFindsForbiddenCallsAndOnlyThose) {
    // Some pairs mark the edge between patterns: std::time( is forbidden because the clock names
    // match behind any qualifier, while std::remove( is allowed because it is also the algorithm
    // and goes through bare.
    static const struct {
        const char* code;
        bool forbidden;
    } cases[] = {
        {"FILE* f = fopen(name, \"rb\");", true},
        {"std::ifstream in(path);", true},
        {"std::ofstream out;", true},
        {"for (auto& e : std::filesystem::directory_iterator(d))", true},
        {"#include <unistd.h>", true},
        {"#include <sys/stat.h>", true},
        {"DIR* d = opendir(path);", true},
        {"int status = system(command);", true},
        {"FILE* p = popen(command, \"r\");", true},
        {"sleep(3);", true},
        {"usleep(1000);", true},
        {"std::this_thread::sleep_for(delay);", true},
        {"int fd = ::open(path, O_RDONLY);", true},
        {"int fd = open(path, O_RDONLY);", true},
        {"::remove(path);", true},
        {"rename(from, to);", true},
        {"const char* path = getenv(\"PATH\");", true},
        {"time_t now = time(nullptr);", true},
        {"auto now = std::time(nullptr);", true},
        {"auto now = std::chrono::system_clock::now();", true},
        {"printf(\"%s\", text);", true},
        {"std::cout << text;", true},
        {"int64_t now = dos_time();", false},
        {"record.upload_time = upload_time(entry);", false},
        {"dos_pause(3);", false},
        {"DosFile file = dos_open_read(path);", false},
        {"dos_rename(from, to); dos_delete(path); dos_close(file);", false},
        {"snprintf(buffer, sizeof buffer, \"%d\", value);", false},
        {"names.erase(std::remove(names.begin(), names.end(), x), names.end());", false},
        {"listing.write(record); stream.read(piece);", false},
        {"// never calls fopen( or system( here", false},
        {"console_print(\"system( sleep( fopen(\");", false},
        {"/* time(nullptr) */ int x = 0;", false},
        {"char c = '\"'; int y = sleepy(1);", false},
        {"bool file_exists(const char* name);", false},
    };
    // Only whether something was found is compared, not which group found it.
    for (const auto& c : cases)
        EXPECT_EQ(!violations(c.code).empty(), c.forbidden) << c.code;
}

TEST(Seam, ProgramCodeOutsidePlatformCallsNoOperatingSystemDirectly) {
    // Collected first and reported afterwards, so one run lists the violations of all the files.
    std::vector<std::string> found;
    const std::vector<SourceFile> sources =
        program_sources({"run", "host", "import", "console", "view"});
    for (const SourceFile& file : sources)
        for (const auto& violation : violations(file.text))
            found.push_back(file.room + "/" + file.name + " " + violation);
    // Without this, a wrong source directory would give an empty list and the test would pass
    // having checked nothing.
    EXPECT_FALSE(sources.empty()) << "no program sources under " << KESTRAN_SOURCE_DIR;
    for (const auto& violation : found)
        ADD_FAILURE() << violation;
}

}  // namespace
