/*
 * Puts into words why CONFIG.DAT or KESTRAN.INI could not be loaded. Both message functions check
 * that the file is present, then ask for the system's reason, then fall back to a general wording.
 * They are for use after a failed load, since neither returns an empty string, and must run in the
 * directory that load used.
 */
#include "run/start_files.h"

#include "platform/dos.h"

namespace {

std::string start_directory() {
    return reader_path(dos_current_path());
}

bool present(const char* name) {
    DosSourceIdentity identity;
    return dos_path_identity(name, identity);
}

}  // namespace

std::string reader_path(const std::string& path) {
    return !path.empty() && path[0] == '/' ? path : dos_reader_path(path);
}

std::string config_dat_problem() {
    if (!present("CONFIG.DAT"))
        return "There is no CONFIG.DAT in " + start_directory() +
               ": start kestran in the BBS's main directory, or name that directory with -C DIR.";
    const std::string reason = dos_file_access_problem("CONFIG.DAT", DosAccess::read);
    if (!reason.empty())
        return "CONFIG.DAT in " + start_directory() + " cannot be read: " + reason;
    return "CONFIG.DAT cannot be used: it cannot be read, or the data directory it names is longer "
           "than its field";
}

std::string settings_file_problem() {
    if (!present("KESTRAN.INI"))
        return "There is no KESTRAN.INI in " + start_directory();
    const std::string reason = dos_file_access_problem("KESTRAN.INI", DosAccess::read);
    // With no reason from the system the text ends "cannot be read whole".
    return "KESTRAN.INI in " + start_directory() + " cannot be read" +
           (reason.empty() ? std::string(" whole") : ": " + reason);
}
