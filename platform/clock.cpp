// The clock, today's date and the pauses, each replaceable by a test hook.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/dos.h"
#include "platform/dos_testing.h"
#include "platform/host_calls.h"

namespace {

struct ClockHooks {
    std::function<int64_t()> clock;
    std::function<DosDate()> today;
    std::function<void(int)> pause;
};

ClockHooks& hooks() {
    static ClockHooks installed;
    return installed;
}

}  // namespace

void reset_clock_hooks() {
    hooks() = ClockHooks{};
}

void dos_set_clock(std::function<int64_t()> clock) {
    hooks().clock = std::move(clock);
}

void dos_set_today(std::function<DosDate()> today) {
    hooks().today = std::move(today);
}

void dos_set_pause_hook(std::function<void(int)> pause) {
    hooks().pause = std::move(pause);
}

int64_t dos_time() {
    if (hooks().clock)
        return hooks().clock();
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

DosDate dos_today() {
    if (hooks().today)
        return hooks().today();
    time_t now = static_cast<time_t>(dos_time());
    struct tm local;
    if (localtime_r(&now, &local) == nullptr)
        return {1970, 1, 1};
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

namespace {

// The handlers of dos_catch_termination_signals interrupt the sleep: the run is to end.
void sleep_seconds(int seconds) {
    struct timespec remaining = {seconds, 0};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR &&
           dos_termination_signal() == 0) {
    }
}

}  // namespace

void dos_pause(int seconds) {
    if (hooks().pause) {
        hooks().pause(seconds);
        return;
    }
    if (seconds <= 0 || !isatty(STDOUT_FILENO))
        return;
    dos_console_flush();  // the pause exists so that the screen can be read
    sleep_seconds(seconds);
}

void dos_wait(int seconds) {
    if (hooks().pause) {
        hooks().pause(seconds);
        return;
    }
    if (seconds > 0)
        sleep_seconds(seconds);
}
