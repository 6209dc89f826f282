// contextsteer-facing-check: compares headings() with libraryHeading() bit
// for bit over seeded random velocities, at every instruction-set level this
// processor runs. Half the pairs are random float bit patterns (every
// exponent and sign, NaNs and infinities included), half realistic
// velocities. The pairs depend only on the seed, never on the threads.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <ctime>
#include <thread>
#include <vector>

#include "parallel/SimdLevel.h"
#include "units/FacingAngle.h"

namespace
{
const char* USAGE = "usage: contextsteer-facing-check [--count N] [--seed S] [--threads T]\n"
                    "Draws N input pairs (default 100000000) from seed S (default 1) and checks\n"
                    "that headings() gives libraryHeading()'s bits at every level this processor\n"
                    "runs, on T threads (default 2, at most 256). Exits 1 on any mismatch.\n";

// Returns the exit status instead of exiting, so main can pass it straight on; 2 keeps a bad
// command line apart from 1, which means mismatches.
int usageError(const std::string& message)
{
  std::fprintf(stderr, "contextsteer-facing-check: %s\n%s", message.c_str(), USAGE);
  return 2;
}

// Accepts a whole decimal text within minimum and maximum, both included. value is written only on
// success, so a refused text leaves the caller's default alone.
bool parseNumber(const char* text, std::uint64_t minimum, std::uint64_t maximum, std::uint64_t& value)
{
  // main passes null when the option is the last argument. A leading sign is refused here because
  // strtoull would take it: "-1" would come back as 2^64 - 1 with no error.
  if (text == nullptr || *text == '\0' || *text == '-' || *text == '+')
    return false;
  // strtoull leaves errno alone on success, so an old error must be cleared first. Overflow
  // returns UINT64_MAX, itself an allowed seed, and only errno tells the two apart.
  errno = 0;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  // end stops at the first character not used: "12x" stops at the x and "abc" at its start, so
  // both are refused.
  if (errno != 0 || *end != '\0' || parsed < minimum || parsed > maximum)
    return false;
  value = parsed;
  return true;
}

// Pairs per chunk: each chunk's pairs come from its own stream, so the pairs
// do not depend on how chunks are shared out between threads.
constexpr std::size_t CHUNK = 1u << 16;
constexpr unsigned int MAX_THREADS = 256;
// Mismatches printed in full (all are counted).
constexpr std::uint64_t SHOWN_MISMATCHES = 10;

// Advances the caller's state and returns a mixed copy of it, so the order of calls decides which
// value goes where. The arithmetic relies on unsigned wrap-around.
std::uint64_t splitmix(std::uint64_t& state)
{
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

float fromBits(std::uint32_t bits)
{
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// Results are compared through their bits because float equality would miss a 0.0f in place of
// -0.0f and would call two identical NaNs different.
std::uint32_t bitsOf(float value)
{
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// A velocity component: mostly uniform in [-2000, 2000), sometimes near zero
// (down to 2^-40) and sometimes a zero of either sign.
float realisticComponent(std::uint64_t& state)
{
  // One draw serves the whole component: the low four bits choose the kind, bit 39 the sign and
  // the top 24 bits the size. A float holds 24 bits exactly, so unit never rounds up to 1.
  const std::uint64_t r = splitmix(state);
  const float unit = static_cast<float>(r >> 40) * 0x1p-24f; // [0, 1), 24 bits
  const bool negative = (r >> 39) & 1u;
  float value;
  switch (r & 15u)
  {
  case 0:
    value = 0.0f;
    break;
  case 1:
  case 2:
    value = std::ldexp(unit, -static_cast<int>((r >> 8) % 41u));
    break;
  default:
    value = unit * 2000.0f;
    break;
  }
  // The sign goes on last so that the zero case can give -0.0f as well.
  return negative ? -value : value;
}

// Even pairs are raw bit patterns, odd ones realistic velocities.
void drawChunk(std::uint64_t seed, std::uint64_t chunk, std::size_t count, float* x, float* y)
{
  // Multiplying by an odd constant maps different chunk numbers to different values, so no two
  // chunks of a seed start from the same state.
  std::uint64_t state = seed ^ (chunk * 0xD1B54A32D192ED03ull);
  // The value drawn is dropped and only the advance of state counts; removing the call would
  // change the pairs a seed stands for.
  splitmix(state);
  for (std::size_t i = 0; i < count; ++i)
  {
    if ((i & 1u) == 0)
    {
      const std::uint64_t r = splitmix(state);
      x[i] = fromBits(static_cast<std::uint32_t>(r));
      y[i] = fromBits(static_cast<std::uint32_t>(r >> 32));
    }
    else
    {
      x[i] = realisticComponent(state);
      y[i] = realisticComponent(state);
    }
  }
}

struct LevelTally
{
  std::uint64_t inputs = 0;
  std::uint64_t mismatches = 0;
  std::uint64_t library = 0;
  double seconds = 0.0;
};

// This thread's processor time: the machine may be shared, and time spent
// waiting for a core is no part of the cost.
double threadSeconds()
{
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A pair the library always computes: a zero, infinite or NaN component.
bool special(float v) { return v == 0.0f || !std::isfinite(v); }
} // namespace

// The threads share out the chunks, then one row is printed for the library and one per level.
// Returns 0 when all bits agree or help was asked for, 1 on a mismatch, 2 on a bad command line.
int main(int argc, char** argv)
{
  std::uint64_t count = 100000000;
  std::uint64_t seed = 1;
  std::uint64_t threads = 2;
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    const char* text = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--count")
    {
      if (!parseNumber(text, 0, UINT64_MAX, count))
        return usageError("--count needs a whole number");
    }
    else if (arg == "--seed")
    {
      if (!parseNumber(text, 0, UINT64_MAX, seed))
        return usageError("--seed needs a whole number");
    }
    else if (arg == "--threads")
    {
      if (!parseNumber(text, 1, MAX_THREADS, threads))
        return usageError("--threads needs a whole number from 1 to " + std::to_string(MAX_THREADS));
    }
    else if (arg == "--help" || arg == "-h")
    {
      std::fputs(USAGE, stdout);
      return 0;
    }
    else
      return usageError("unknown argument " + arg);
    ++i;
  }

  const std::vector<SimdLevel>& levels = availableSimdLevels();
  // Rounds up without adding to count first, which could wrap near 2^64. The default 100000000
  // gives 1526 chunks, the last with 57600 pairs.
  const std::uint64_t chunks = count / CHUNK + (count % CHUNK != 0 ? 1 : 0);
  std::atomic<std::uint64_t> nextChunk(0);
  std::vector<LevelTally> tallies(levels.size());
  double librarySeconds = 0.0;
  std::uint64_t specialPairs = 0;
  std::uint64_t shown = 0;
  std::mutex lock;

  const auto work = [&]() {
    std::vector<float> x(CHUNK), y(CHUNK), expected(CHUNK), got(CHUNK);
    std::vector<LevelTally> mine(levels.size());
    double myLibrarySeconds = 0.0;
    std::uint64_t mySpecial = 0;
    for (;;)
    {
      // Relaxed order is enough: the counter only has to hand out each number once, and the
      // results travel through the mutex and the joins.
      const std::uint64_t chunk = nextChunk.fetch_add(1, std::memory_order_relaxed);
      if (chunk >= chunks)
        break;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, count - chunk * CHUNK));
      drawChunk(seed, chunk, n, x.data(), y.data());
      double start = threadSeconds();
      for (std::size_t i = 0; i < n; ++i)
        expected[i] = libraryHeading(x[i], y[i]);
      myLibrarySeconds += threadSeconds() - start;
      for (std::size_t i = 0; i < n; ++i)
        mySpecial += special(x[i]) || special(y[i]) ? 1 : 0;
      for (std::size_t l = 0; l < levels.size(); ++l)
      {
        // The clock is read around headings() alone, so comparing and printing do not count
        // towards the level's cost.
        start = threadSeconds();
        mine[l].library += headings(x.data(), y.data(), got.data(), n, levels[l]);
        mine[l].seconds += threadSeconds() - start;
        mine[l].inputs += n;
        for (std::size_t i = 0; i < n; ++i)
        {
          if (bitsOf(got[i]) == bitsOf(expected[i]))
            continue;
          ++mine[l].mismatches;
          // The lock covers shown and the printing. The limit is shared by all threads and levels,
          // so which mismatches appear can vary between runs while the counts do not.
          std::lock_guard<std::mutex> guard(lock);
          if (shown < SHOWN_MISMATCHES)
          {
            ++shown;
            std::printf("mismatch at %s: x=%a (0x%08" PRIx32 ") y=%a (0x%08" PRIx32 "): library 0x%08" PRIx32
                        ", headings 0x%08" PRIx32 "\n",
                        simdLevelName(levels[l]), static_cast<double>(x[i]), bitsOf(x[i]),
                        static_cast<double>(y[i]), bitsOf(y[i]), bitsOf(expected[i]), bitsOf(got[i]));
          }
        }
      }
    }
    std::lock_guard<std::mutex> guard(lock);
    librarySeconds += myLibrarySeconds;
    specialPairs += mySpecial;
    for (std::size_t l = 0; l < levels.size(); ++l)
    {
      tallies[l].inputs += mine[l].inputs;
      tallies[l].mismatches += mine[l].mismatches;
      tallies[l].library += mine[l].library;
      tallies[l].seconds += mine[l].seconds;
    }
  };

  const auto wallStart = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  // Starts at 1 because this thread works too; with one thread the pool stays empty.
  for (std::uint64_t t = 1; t < threads; ++t)
    pool.emplace_back(work);
  work();
  for (std::thread& thread : pool)
    thread.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

  std::printf("seed %" PRIu64 ", %" PRIu64 " pairs (half raw float bits, half velocities), %" PRIu64
              " threads, %.1f s in all\n",
              seed, count, threads, wall);
  std::printf("%" PRIu64 " pairs have a zero, infinite or NaN component (always the library's)\n", specialPairs);
  std::printf("library lanes: special pairs plus those in doubt; seconds: processor time summed over the threads\n");
  std::printf("%-8s %14s %11s %14s %10s %10s %9s\n", "level", "inputs", "mismatches", "library lanes", "in doubt",
              "seconds", "ns/pair");
  // Processor time of all threads over the pair count: 2 s for 100000000 pairs is 20 ns. A count
  // of 0 gives 0 rather than a division by zero.
  const auto perPair = [count](double seconds) { return count == 0 ? 0.0 : seconds * 1e9 / static_cast<double>(count); };
  std::printf("%-8s %14" PRIu64 " %11s %14" PRIu64 " %10s %10.3f %9.2f\n", "library", count, "-", count, "-",
              librarySeconds, perPair(librarySeconds));
  bool failed = false;
  for (std::size_t l = 0; l < levels.size(); ++l)
  {
    const LevelTally& t = tallies[l];
    // The "in doubt" column is an unsigned difference, so it relies on headings() counting every
    // special pair among its library lanes at each level.
    std::printf("%-8s %14" PRIu64 " %11" PRIu64 " %14" PRIu64 " %10" PRIu64 " %10.3f %9.2f\n",
                simdLevelName(levels[l]), t.inputs, t.mismatches, t.library, t.library - specialPairs, t.seconds,
                perPair(t.seconds));
    failed = failed || t.mismatches != 0;
  }
  std::printf("%s\n", failed ? "FAILED: headings differs from the library" : "all bits equal");
  return failed ? 1 : 0;
}
