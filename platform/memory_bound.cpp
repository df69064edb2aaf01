// The bound is an address-space limit (RLIMIT_AS) set relative to the process's size at the
// moment: a buffer sized by a file's claims fails at once, before a byte is written to it, where
// an overcommitted allocation would succeed and fill memory as it is written.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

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

}  // namespace

DosMemoryBound dos_bound_memory(int64_t growth_bytes) {
    DosMemoryBound bound;
    rlimit limit{};
    const uint64_t in_use = address_space_in_use();
    if (growth_bytes < 0 || in_use == 0 || getrlimit(RLIMIT_AS, &limit) != 0)
        return bound;
    const uint64_t wanted = in_use + static_cast<uint64_t>(growth_bytes);
    if (wanted < in_use || (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= wanted))
        return bound;
    const uint64_t saved = limit.rlim_cur;
    limit.rlim_cur = wanted;
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        return bound;
    bound.set = true;
    bound.saved_limit = saved;
    bound.hard_limit = limit.rlim_max;
    return bound;
}

void dos_lift_memory_bound(DosMemoryBound& bound) {
    if (!bound.set)
        return;
    const rlimit limit{bound.saved_limit, bound.hard_limit};
    setrlimit(RLIMIT_AS, &limit);
    bound.set = false;
}
