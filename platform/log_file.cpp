// The run's log file: one append-only descriptor, each line one write so that lines of runs that
// share the log never interleave.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console_out.h"
#include "platform/dos.h"
#include "platform/dos_local_time.h"
#include "platform/host_calls.h"

namespace {

int log_descriptor = -1;

}  // namespace

namespace {

// The Linux path of the log: a path starting with "/" is one already, any other is a DOS path. ""
// when a directory on the way is missing (errno ENOENT).
std::string log_host_path(const std::string& path) {
    std::string host = !path.empty() && path[0] == '/' ? path : dos_host_path(path);
    if (host.empty())
        errno = ENOENT;
    return host;
}

}  // namespace

bool dos_log_open(const std::string& path) {
    dos_log_close();
    std::string host = log_host_path(path);
    if (host.empty())
        return failed(false);
    log_descriptor = retry_on_interrupt([&] {
        return open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    });
    return outcome(log_descriptor >= 0);
}

std::string dos_log_problem(const std::string& path) {
    std::string host = log_host_path(path);
    if (host.empty())
        return std::strerror(errno);
    struct stat status;
    if (stat(host.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return std::strerror(EISDIR);
        return write_access_problem(host, W_OK);
    }
    if (errno != ENOENT)
        return std::strerror(errno);
    // Absent: it is created in its directory.
    return write_access_problem(host_directory_of(host), W_OK | X_OK);
}

bool dos_log_append(const std::string& bytes) {
    if (log_descriptor < 0)
        return false;
    std::string text = cp437_to_utf8(bytes);
    ssize_t written =
        retry_on_interrupt([&] { return write(log_descriptor, text.data(), text.size()); });
    if (written >= 0 && written != static_cast<ssize_t>(text.size()))
        errno = ENOSPC;  // a short write: the disk or the file size limit is full
    return outcome(written == static_cast<ssize_t>(text.size()));
}

void dos_log_close() {
    if (log_descriptor >= 0)
        close(log_descriptor);
    log_descriptor = -1;
}

std::string dos_iso_local_time(int64_t seconds) {
    follow_time_zone();
    time_t moment = static_cast<time_t>(seconds);
    struct tm local {};
    if (localtime_r(&moment, &local) == nullptr)
        return "1970-01-01T00:00:00+00:00";
    char text[40];
    size_t length = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    long offset = local.tm_gmtoff;
    char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    std::snprintf(text + length, sizeof text - length, "%c%02ld:%02ld", sign, offset / 3600,
                  offset / 60 % 60);
    return text;
}
