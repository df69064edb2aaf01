/*
 * Turns the argument words into a set of run options or one error text, and builds the help text.
 * The parser walks the words once and hands each to the long or the short reader, which writes
 * into the shared options and returns an empty string on success. Both readers get the word index
 * by reference, so an option that takes its value from the next word moves the walk past it.
 * Reading stops at the first error; options that exclude each other are checked after the walk.
 */
#include "run/command_line.h"

#include <string_view>

const char* const kUsageLine =
    "Usage: kestran [-hVnq] [-C DIR] [--color=WHEN] [--no-pause] [--check | --journal]";

namespace {

// Matches the whole word, case included. On false the options keep their former color, and the
// caller makes the error text.
bool take_color(std::string_view when, RunOptions& options) {
    if (when == "auto")
        options.color = ConsoleColor::automatic;
    else if (when == "always")
        options.color = ConsoleColor::always;
    else if (when == "never")
        options.color = ConsoleColor::never;
    else
        return false;
    return true;
}

// One short option letter; -C takes its value from the rest of the word or the next argument.
// Returns the error text, or "".
std::string take_short_options(const std::vector<std::string>& arguments, size_t& index,
                               RunOptions& options) {
    // The reference stays bound to this word even after -C moves index on to its value.
    const std::string& word = arguments[index];
    // Starts at 1 to skip the dash. Letters take effect as they are met, so "-nqz" has set dry_run
    // and quiet before z is refused.
    for (size_t i = 1; i < word.size(); ++i) {
        switch (word[i]) {
            case 'h':
                options.help = true;
                break;
            case 'V':
                options.version = true;
                break;
            case 'n':
                options.dry_run = true;
                break;
            case 'q':
                options.quiet = true;
                break;
            case 'C':
                // In "-qC/srv/bbs" the C stands at i = 2, so substr(3) gives "/srv/bbs". In "-qC"
                // nothing follows, and the next argument is taken instead.
                if (i + 1 < word.size()) {
                    options.directory = word.substr(i + 1);
                } else if (index + 1 < arguments.size()) {
                    // The step leaves index on the value, and the caller's ++index then goes on to
                    // the word after it. The value is taken as it is, even if it begins with a
                    // dash.
                    options.directory = arguments[++index];
                } else {
                    return "option -C needs a directory";
                }
                // Reached with an empty value when the next argument is an empty string, as in -C
                // "".
                if (options.directory.empty())
                    return "option -C needs a directory";
                // Ends the word here, since its remaining letters were the directory; going on
                // would read them as options.
                return "";
            default:
                return std::string("unknown option -") + word[i];
        }
    }
    return "";
}

// Works on index and options as the short reader does. The words compared whole come out as
// unknown when a value is attached: "--dry-run=yes" matches no branch.
std::string take_long_option(const std::vector<std::string>& arguments, size_t& index,
                             RunOptions& options) {
    std::string_view word = arguments[index];
    if (word == "--help")
        options.help = true;
    else if (word == "--version")
        options.version = true;
    else if (word == "--dry-run")
        options.dry_run = true;
    else if (word == "--quiet")
        options.quiet = true;
    else if (word == "--no-pause")
        options.no_pause = true;
    else if (word == "--check")
        options.check = true;
    else if (word == "--journal")
        options.journal = true;
    else if (word == "--color")
        options.color = ConsoleColor::always;  // as GNU tools read a bare --color
    else if (word.starts_with("--color=")) {
        // 8 is the length of "--color=". With nothing after it the value is empty, which
        // take_color refuses.
        if (!take_color(word.substr(8), options))
            return "--color takes auto, always or never, not '" + std::string(word.substr(8)) + "'";
    } else if (word == "--directory") {
        // The bound is tested before the next argument is looked at, and index moves only once
        // that argument is known to exist and not to be empty.
        if (index + 1 >= arguments.size() || arguments[index + 1].empty())
            return "option --directory needs a directory";
        options.directory = arguments[++index];
    } else if (word.starts_with("--directory=")) {
        // 12 is the length of "--directory=".
        options.directory = std::string(word.substr(12));
        if (options.directory.empty())
            return "option --directory needs a directory";
    } else {
        return "unknown option " + std::string(word);
    }
    return "";
}

}  // namespace

// On an error the result still carries the options read up to that point, so a caller has to look
// at error before using them.
CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    CommandLine result;
    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string& word = arguments[index];
        std::string error;
        // No plain arguments are accepted, so "--" is valid only as the last word; after it even
        // "-q" is an unexpected argument.
        if (word == "--") {
            if (index + 1 < arguments.size())
                error = "unexpected argument '" + arguments[index + 1] + "'";
        } else if (word.starts_with("--")) {
            error = take_long_option(arguments, index, result.options);
        } else if (word.size() > 1 && word[0] == '-') {
            // The size test sends a lone "-" to the branch below, where it is an unexpected
            // argument rather than an option word without letters.
            error = take_short_options(arguments, index, result.options);
        } else {
            error = "unexpected argument '" + word + "'";
        }
        if (!error.empty()) {
            result.error = error;
            return result;
        }
        if (word == "--")
            break;
    }
    // Checked after the loop so that the order of the words does not matter. With --check, -n and
    // --journal together the first message is the one given.
    if (result.options.check && result.options.dry_run)
        result.error = "--check and --dry-run cannot be used together";
    else if (result.options.journal && (result.options.check || result.options.dry_run))
        result.error = "--journal cannot be used with --check or --dry-run";
    return result;
}

// Begins with kUsageLine, so the usage shown here and the constant cannot differ.
std::string help_text() {
    return std::string(kUsageLine) +
           "\n"
           "Imports the Fidonet file-echo files announced by TICs in the import directory into "
           "the\n"
           "file areas of the WWIV BBS whose main directory is current (CONFIG.DAT, KESTRAN.INI).\n"
           "\n"
           "  -C, --directory=DIR  the BBS's main directory instead of the current one\n"
           "  -n, --dry-run        show what each TIC would do; change nothing\n"
           "      --check          check the settings, one line per problem; import nothing\n"
           "      --journal        show the imports an unfinished earlier run left; import "
           "nothing\n"
           "  -q, --quiet          show only warnings and errors, and each warning or error "
           "the log\n"
           "                       records on standard error too; never pause\n"
           "      --no-pause       never hold the screen for reading (off a terminal it never "
           "is)\n"
           "      --color=WHEN     colours and screen codes: auto (on a terminal), always, never\n"
           "  -h, --help           show this help\n"
           "  -V, --version        show the version\n"
           "\n"
           "Exit status: 0 all imported, waiting for their file, or for areas not carried; 1 a "
           "TIC\n"
           "needs the sysop (set aside, refused, kept, a full directory, archiver trouble), a "
           "setting\n"
           "is wrong or --check found a problem; 2 usage error; 3 another run held the lock too "
           "long;\n"
           "128 + N ended by signal N; 255 CONFIG.DAT or KESTRAN.INI unreadable. See "
           "kestran(1).\n";
}
