// Local time of day for display, in the time zone of the process.
#pragma once

#include <cstdint>
#include <string>

// Seconds since 1970-01-01 00:00 UTC as "YYYY-MM-DD HH:MM:SS ZONE" in the local time zone (TZ, or
// the system's zone when TZ is not set; a change of TZ takes effect at the next call). Not a file
// operation.
std::string dos_local_time_text(int64_t seconds);

// Makes the time zone the one TZ names now (the system's zone when TZ is not set). It is read
// again only when TZ changed: reading it afresh looks at the zone file for every call.
void follow_time_zone();

// Reads the system's time zone once for the rest of the process when TZ is not set: without TZ the
// C library looks at the zone file again on every conversion (every mktime, here and in the
// libraries: one per archive member), with TZ naming that file it reads it once. A change of the
// system's zone during the run is then not seen; the processes the run starts inherit the setting.
void keep_time_zone_for_run();
