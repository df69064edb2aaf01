// The run's log file: one append-only descriptor, each line one write so that lines of runs that
// share the log never interleave.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/console_out.h"
#include "platform/dos.h"
#include "platform/dos_local_time.h"
#include "platform/host_calls.h"

namespace {

int log_descriptor = -1;

}  // namespace

bool dos_log_open(const std::string& path) {
    dos_log_close();
    std::string host = !path.empty() && path[0] == '/' ? path : dos_host_path(path);
    if (host.empty())
        return false;
    log_descriptor = retry_on_interrupt([&] {
        return open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    });
    return log_descriptor >= 0;
}

bool dos_log_append(const std::string& bytes) {
    if (log_descriptor < 0)
        return false;
    std::string text = cp437_to_utf8(bytes);
    ssize_t written =
        retry_on_interrupt([&] { return write(log_descriptor, text.data(), text.size()); });
    return written == static_cast<ssize_t>(text.size());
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
