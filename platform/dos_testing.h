// Test hooks of the platform layer that the program keeps: replace the clock, the pauses and the
// console sink. The program itself never calls these; the test start (platform/testing/faults.h)
// puts them back to the real ones.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/dos.h"

// Clock: a function that gives seconds since 1970, and one that gives the local date.
void dos_set_clock(std::function<int64_t()> clock);
void dos_set_today(std::function<DosDate()> today);

// Pauses: the hook receives the seconds asked for instead of sleeping (also when standard output
// is no terminal).
void dos_set_pause_hook(std::function<void(int)> pause);

// Console: the sink receives the raw DOS byte stream (before any code page translation).
void dos_set_console_sink(std::function<void(std::string_view)> sink);
