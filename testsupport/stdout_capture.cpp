/*
 * Redirects file descriptor 1 by keeping a duplicate of the old one in saved_ and putting it back
 * later; a saved_ of -1 means nothing is redirected. stdout is flushed before each switch, so
 * buffered text reaches the target it was written for.
 */
#include "testsupport/stdout_capture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

StdoutCapture::StdoutCapture(const std::string& path) : path_(path) {
    std::fflush(stdout);
    int capture = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (capture < 0)
        throw std::runtime_error("cannot create " + path);
    saved_ = dup(STDOUT_FILENO);
    dup2(capture, STDOUT_FILENO);
    close(capture);
}

StdoutCapture::~StdoutCapture() {
    finish();
}

std::string StdoutCapture::finish() {
    // Lets the destructor follow an explicit finish harmlessly: a second call returns "".
    if (saved_ < 0)
        return "";
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

StdoutOnTerminal::StdoutOnTerminal() {
    std::fflush(stdout);
    terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
    // Returning early leaves saved_ at -1, which on() reports; the destructor still closes
    // terminal_.
    if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0)
        return;
    int side = open(ptsname(terminal_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (side < 0)
        return;
    saved_ = dup(STDOUT_FILENO);
    dup2(side, STDOUT_FILENO);
    close(side);
}

StdoutOnTerminal::~StdoutOnTerminal() {
    std::fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    if (terminal_ >= 0)
        close(terminal_);
}
