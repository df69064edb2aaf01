/*
 * Turns a count of seconds into text in the local time zone. Each conversion first compares TZ
 * with the value remembered at the last tzset, because localtime_r need not look at TZ itself.
 */
#include "platform/dos_local_time.h"

#include <stdlib.h>
#include <time.h>

void follow_time_zone() {
    static bool followed = false;
    // Tells an unset TZ from an empty one; was is empty in both cases.
    static bool was_set = false;
    static std::string was;
    const char* zone = getenv("TZ");
    if (followed && was_set == (zone != nullptr) && (zone == nullptr || was == zone))
        return;
    tzset();
    followed = true;
    was_set = zone != nullptr;
    was = zone == nullptr ? "" : zone;
}

void keep_time_zone_for_run() {
    if (getenv("TZ") == nullptr)
        setenv("TZ", ":/etc/localtime", 0);
}

std::string dos_local_time_text(int64_t seconds) {
    follow_time_zone();
    time_t moment = static_cast<time_t>(seconds);
    struct tm local {};
    if (localtime_r(&moment, &local) == nullptr)
        return "(time out of range)";
    char text[64];
    size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local);
    return std::string(text, length);
}
