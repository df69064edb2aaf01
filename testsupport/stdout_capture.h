// Captures what the process writes to standard output (file descriptor 1) into a file, for tests
// of the real console path; or puts it on a pseudo-terminal, for tests of what a run does where
// someone may be reading.
#pragma once

#include <string>

class StdoutCapture {
  public:
    // Starts sending standard output into the file at path.
    explicit StdoutCapture(const std::string& path);
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Restores standard output and returns what was written meanwhile.
    std::string finish();

  private:
    std::string path_;
    int saved_ = -1;
};

// Standard output on a pseudo-terminal while it lives, as in a sysop's terminal. Nothing reads the
// terminal: meant for runs whose console goes to a test sink.
class StdoutOnTerminal {
  public:
    StdoutOnTerminal();
    ~StdoutOnTerminal();
    StdoutOnTerminal(const StdoutOnTerminal&) = delete;
    StdoutOnTerminal& operator=(const StdoutOnTerminal&) = delete;

    // False when no pseudo-terminal could be had: standard output is as it was.
    bool on() const { return saved_ >= 0; }

  private:
    int terminal_ = -1;
    int saved_ = -1;
};
