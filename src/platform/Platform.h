#pragma once

#include <cstdint>
#include <string>

// The small operating-system layer the rest of the program stands on.
namespace platform
{
// Monotonic tick counter (never decreases) and its rate in ticks per second.
std::int64_t getTicks();
std::int64_t getTickFrequency();

// Suspends the calling thread for about 10 ms.
void sleepTenMilliseconds();
// How many times the calling thread has called sleepTenMilliseconds (tests
// tell a call that waited from one that did not, whatever the clock says).
std::uint64_t getSleepCount();

// The console wait before the process ends: prints a prompt and waits for
// Enter. Returns at once when standard input is closed or not a terminal, so
// scripted runs and CI never hang here.
void waitForKey();

// Full path of the running executable ("" when it cannot be read).
std::string getExecutablePath();
// The path with its last component cut off; the root "/" stays "/".
std::string removeLastComponent(const std::string& path);
// The path with one component appended behind exactly one separator.
std::string appendComponent(const std::string& path, const std::string& component);
// Whether a regular file can be opened for reading.
bool canOpenForReading(const std::string& path);
} // namespace platform
