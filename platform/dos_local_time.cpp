#include "platform/dos_local_time.h"

#include <time.h>

std::string dos_local_time_text(int64_t seconds) {
    tzset();
    time_t moment = static_cast<time_t>(seconds);
    struct tm local {};
    if (localtime_r(&moment, &local) == nullptr)
        return "(time out of range)";
    char text[64];
    size_t length = strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local);
    return std::string(text, length);
}
