/*
 * Forks a child that takes the lock and answers over one pipe, while the other pipe keeps it
 * waiting. The constructor returns only after the answer, so a test can count on the lock from
 * then on.
 */
#include "testsupport/lock_holder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

LockHolder::LockHolder(const std::filesystem::path& directory, int hold_ms) {
    int ready[2];
    int told[2];
    if (pipe(ready) != 0 || pipe(told) != 0)
        return;
    pid = fork();
    if (pid == 0) {
        close(ready[0]);
        // With its own copy of the write end open, the child's poll would never notice the parent
        // closing release.
        close(told[1]);
        int descriptor = open(directory.c_str(), O_RDONLY);
        char byte = flock(descriptor, LOCK_EX) == 0 ? 'y' : 'n';
        if (write(ready[1], &byte, 1) != 1)
            _exit(2);
        pollfd watched{told[0], POLLIN, 0};
        poll(&watched, 1, hold_ms);
        _exit(0);
    }
    close(ready[1]);
    close(told[0]);
    release = told[1];
    char byte = 'n';
    // End of file, from a child that died before answering, counts as no lock too.
    if (read(ready[0], &byte, 1) != 1 || byte != 'y')
        pid = -1;
    close(ready[0]);
}

void LockHolder::end() {
    if (release >= 0)
        close(release);
    release = -1;
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    pid = -1;
}
