// renamed_copy_candidates and is_renamed_tic_name on the input taken as lines: the first is the
// TIC's file name, the others the directory's names. Candidates come from the directory, never
// are the file itself, and do not depend on the directory's order.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_scratch.h"
#include "import/renamed_copies.h"
#include "platform/names.h"

namespace {

// Gives at least one line, since the loop also runs when start equals the size: an empty text
// yields one empty line, and "A\n" yields "A" and an empty line. The last line sets start to one
// past the size, which ends the loop. The entry point relies on this when it takes the front line.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void check_candidates(const std::string& file_name, const std::vector<std::string>& directory) {
    const std::vector<std::string> candidates = renamed_copy_candidates(file_name, directory);
    for (const std::string& candidate : candidates) {
        fuzz::check(std::find(directory.begin(), directory.end(), candidate) != directory.end(),
                    "renamed_copy_candidates", "a candidate is a name of the directory");
        // Case is ignored, so "foo.zip" in the directory is not a copy of "FOO.ZIP".
        fuzz::check(!equal_ignoring_case(candidate, file_name), "renamed_copy_candidates",
                    "the file itself is never a candidate");
    }
    const std::vector<std::string> reversed(directory.rbegin(), directory.rend());
    // The vectors are compared element by element, so the order of the candidates must come from
    // the names themselves and not from their places in the directory.
    fuzz::check(renamed_copy_candidates(file_name, reversed) == candidates,
                "renamed_copy_candidates", "the directory's order does not matter");
    // Running the function on its own result must change nothing: no candidate may owe its place
    // to a directory name that was not chosen.
    fuzz::check(renamed_copy_candidates(file_name, candidates) == candidates,
                "renamed_copy_candidates", "candidates are candidates of themselves, in order");
    if (!file_name.empty()) {
        const std::string binkd = file_name + ".1";
        // With "FOO.ZIP" as the file, a directory holding just "FOO.ZIP.1" must give back exactly
        // that name.
        const std::vector<std::string> found = renamed_copy_candidates(file_name, {binkd});
        fuzz::check(found.size() == 1 && found[0] == binkd, "renamed_copy_candidates",
                    "binkd's first name is a candidate");
    }
}

// A renamed TIC is a candidate copy of the TIC it was renamed from.
void check_renamed_tic(const std::string& name) {
    if (!is_renamed_tic_name(name))
        return;
    // Cutting at the last point undoes the renaming: "A.TIC.1" gives "A.TIC". Without a point
    // rfind gives npos, the whole name is kept, and the check for ".TIC" fails.
    const std::string tic_name = name.substr(0, name.rfind('.'));
    fuzz::check(ends_with_ignoring_case(tic_name, ".TIC"), "is_renamed_tic_name", "a TIC's name");
    const std::vector<std::string> found = renamed_copy_candidates(tic_name, {name});
    fuzz::check(found.size() == 1 && found[0] == name, "is_renamed_tic_name",
                "a copy of the TIC as binkd names it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> lines = lines_of(fuzz::as_text(data, size));
    // This must be a copy: after the erase a reference to the front would name the directory's
    // first entry, or nothing at all.
    const std::string file_name = lines.front();
    lines.erase(lines.begin());
    check_candidates(file_name, lines);
    check_renamed_tic(file_name);
    for (const std::string& name : lines)
        check_renamed_tic(name);
    return 0;
}
