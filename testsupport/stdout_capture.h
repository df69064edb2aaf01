// Captures what the process writes to standard output (file descriptor 1) into a file, for tests
// of the real console path.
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
