// Test helper for the crash-safe updates: one update run with a fault injected at a chosen file
// operation, or cut off there by the process dying.
#pragma once

#include <functional>

enum class FaultMode { fail_once, fail_from, crash };

// Runs the update with a fault at operation k: the k-th fails, or it and every later one fail (a
// full disk), or the process dies there (in a child process). The result is false for a crash.
bool update_with_fault(FaultMode mode, long k, const std::function<bool()>& update);
