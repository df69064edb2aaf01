// The bound is an address-space limit (RLIMIT_AS) set relative to the process's size at the
// moment: a buffer sized by a file's claims fails at once, before a byte is written to it, where
// an overcommitted allocation would succeed and fill memory as it is written.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <optional>

#include "platform/dos.h"

namespace {

// The process's virtual size in bytes, from the first field of /proc/self/statm (kept open, read
// again from its start each time); 0 when unknown.
uint64_t address_space_in_use() {
    static const int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    char text[64];
    const ssize_t count = statm < 0 ? -1 : pread(statm, text, sizeof text - 1, 0);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (count <= 0 || page_size <= 0)
        return 0;
    uint64_t pages = 0;
    for (ssize_t i = 0; i < count && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + static_cast<uint64_t>(text[i] - '0');
    return pages * static_cast<uint64_t>(page_size);
}

// Sets the soft address-space limit to soft and gives back the limit it replaced, in one call.
// The ceiling (hard limit) it must name is asked of the kernel once and again only when it no
// longer fits: lowered since (the call fails) or below soft. False when soft cannot be set.
bool replace_soft_limit(uint64_t soft, rlimit& replaced) {
    static std::optional<rlim_t> ceiling;
    for (bool asked = !ceiling.has_value();; asked = true) {
        if (asked) {
            rlimit current{};
            if (getrlimit(RLIMIT_AS, &current) != 0)
                return false;
            ceiling = current.rlim_max;
        }
        const bool fits = *ceiling == RLIM_INFINITY || soft <= *ceiling;
        const rlimit wanted{soft, *ceiling};
        if (fits && prlimit(0, RLIMIT_AS, &wanted, &replaced) == 0)
            return true;
        if (asked)
            return false;
    }
}

}  // namespace

DosMemoryBound dos_bound_memory(int64_t growth_bytes) {
    DosMemoryBound bound;
    const uint64_t in_use = address_space_in_use();
    if (growth_bytes < 0 || in_use == 0)
        return bound;
    const uint64_t wanted = in_use + static_cast<uint64_t>(growth_bytes);
    rlimit replaced{};
    if (wanted < in_use || !replace_soft_limit(wanted, replaced))
        return bound;
    if (replaced.rlim_cur != RLIM_INFINITY && replaced.rlim_cur <= wanted) {
        // A lower limit was in force (set since the last bound, by whoever): it stays.
        setrlimit(RLIMIT_AS, &replaced);
        return bound;
    }
    bound.set = true;
    bound.saved_limit = replaced.rlim_cur;
    bound.hard_limit = replaced.rlim_max;
    return bound;
}

void dos_lift_memory_bound(DosMemoryBound& bound) {
    if (!bound.set)
        return;
    const rlimit limit{bound.saved_limit, bound.hard_limit};
    setrlimit(RLIMIT_AS, &limit);
    bound.set = false;
}
