// The program's one pass from start to end, and the two directory operations it uses.
#pragma once

#include <string>

constexpr int kStartDirectorySize = 80;

// The whole run: clears the screen, loads CONFIG.DAT and KESTRAN.INI, enters the import directory,
// runs the import pass and returns to the start directory. Returns the exit status: 0, or 255
// when CONFIG.DAT or KESTRAN.INI cannot be opened.
int run_kestran();

// Writes "X:\" and the current directory of the current drive into buffer (kStartDirectorySize
// bytes); when add_backslash is non-zero a missing trailing backslash is appended.
void current_directory(char* buffer, int add_backslash);

// The same path at its full length, however deep the directory lies.
std::string current_directory_path(int add_backslash);

// Changes the current directory and, when the path carries a drive ("D:..."), the current drive.
// A failure is not reported.
void change_directory(const char* path);
