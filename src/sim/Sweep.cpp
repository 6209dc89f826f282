/*
 * Turns command-line text for constant overrides, value grids and shards into checked structures,
 * numbers the grid's combinations, and runs a list of such numbers on several threads. Names are
 * checked against the constant table and values rewritten as canonical text, so the same text
 * serves as the override and as the result row's column. A grid is never stored: a combination is
 * worked out from its index when asked for, which needs a grid that has passed the check. The
 * thread runner knows nothing of constants; its workers and the calling thread share one
 * mutex-guarded set of slots, from which the caller hands results out in order.
 */
#include "sim/Sweep.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "config/ConstantTable.h"

namespace
{
constexpr std::uint64_t MAX_COMBINATIONS = std::uint64_t(1) << 40;

std::string constantNames()
{
  std::string names;
  for (const ConstantEntry& constant : CONSTANT_TABLE)
    names += std::string(names.empty() ? "" : ", ") + constant.name;
  return names;
}

// Splits at the first '=', so a later one stays in the value. An empty value passes here and is
// refused by canonicalValue. On success the name is in the table, which lets the callers
// dereference findConstant's result.
bool splitAssignment(const std::string& text, const char* option, std::string& name, std::string& values,
                     std::string& error)
{
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0)
  {
    error = std::string(option) + " needs NAME=VALUE, not '" + text + "'";
    return false;
  }
  name = text.substr(0, equals);
  values = text.substr(equals + 1);
  if (findConstant(name) == nullptr)
  {
    error = "unknown constant '" + name + "' (expected one of " + constantNames() + ")";
    return false;
  }
  return true;
}

// The value as canonical attribute text, or false with a message.
bool canonicalValue(const std::string& name, bool isInt, const std::string& value, std::string& text,
                    std::string& error)
{
  char buffer[64];
  char* end = nullptr;
  // strtoll clamps a number that does not fit and reports it only through errno, which it never
  // resets to 0 itself.
  errno = 0;
  if (isInt)
  {
    const long long parsed = value.empty() ? 0 : std::strtoll(value.c_str(), &end, 10);
    if (value.empty() || end != value.c_str() + value.size() || errno != 0)
    {
      error = name + " needs a whole number, not '" + value + "'";
      return false;
    }
    std::snprintf(buffer, sizeof(buffer), "%lld", parsed);
  }
  else
  {
    // Everything the file reads as a number is accepted, NaN and infinity
    // included (the README says what they do); text that is not wholly a
    // number is not.
    const float parsed = value.empty() ? 0.0f : std::strtof(value.c_str(), &end);
    // strtof skips leading white space, so the end test alone would accept " 0.5". errno is not
    // consulted: "1e99" overflows to infinity and is accepted as such.
    if (value.empty() || end != value.c_str() + value.size() || std::isspace(static_cast<unsigned char>(value[0])))
    {
      error = name + " needs a number, not '" + value + "'";
      return false;
    }
    // The shortest text that reads back as the same float ("0.1", not
    // "0.100000001"): it names the row's column.
    for (int digits = 6; digits <= 9; ++digits)
    {
      // Nine digits are enough for any float. 16777216 comes back as 16777200 from six digits and
      // 16777220 from seven, so it is written with eight. NaN equals nothing, itself included,
      // hence the separate test.
      std::snprintf(buffer, sizeof(buffer), "%.*g", digits, static_cast<double>(parsed));
      if (std::strtof(buffer, nullptr) == parsed || std::isnan(parsed))
        break;
    }
  }
  text = buffer;
  return true;
}
} // namespace

bool parseOverride(const std::string& text, GlobalConstantManager::Override& override, std::string& error)
{
  std::string name, value;
  if (!splitAssignment(text, "--set", name, value, error))
    return false;
  const bool isInt = findConstant(name)->isInt();
  std::string canonical;
  if (!canonicalValue(name, isInt, value, canonical, error))
    return false;
  override.name = name;
  override.text = canonical;
  override.isInt = isInt;
  return true;
}

bool parseSweepAxis(const std::string& text, SweepAxis& axis, std::string& error)
{
  std::string name, values;
  if (!splitAssignment(text, "--sweep", name, values, error))
    return false;
  SweepAxis parsed;
  parsed.name = name;
  parsed.isInt = findConstant(name)->isInt();
  std::size_t start = 0;
  // Runs once more after the last comma, so "1,2," ends in an empty value and is refused. A
  // repeated value is kept and gives combinations of its own.
  for (;;)
  {
    const std::size_t comma = values.find(',', start);
    const std::string value = values.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    std::string canonical;
    if (!canonicalValue(name, parsed.isInt, value, canonical, error))
      return false;
    parsed.values.push_back(canonical);
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  // The caller's axis changes only once every value has been read.
  axis = std::move(parsed);
  return true;
}

bool Sweep::check(std::string& error) const
{
  std::map<std::string, int> seen;
  for (const GlobalConstantManager::Override& o : fixed)
    ++seen[o.name];
  for (const SweepAxis& axis : axes)
    ++seen[axis.name];
  // The map is ordered by name, so of several repeated constants the alphabetically first is
  // reported.
  for (const auto& entry : seen)
  {
    if (entry.second > 1)
    {
      error = entry.first + " is given more than once (by --set or --sweep)";
      return false;
    }
  }
  if (size() == 0)
  {
    error = "the sweep has more combinations than one command can list; use fewer values";
    return false;
  }
  return true;
}

std::uint64_t Sweep::size() const
{
  std::uint64_t total = 1;
  for (const SweepAxis& axis : axes)
  {
    // Dividing the limit keeps the product from ever wrapping, and the empty test must come first
    // to avoid dividing by zero. From 2^39, an axis of two values still fits exactly; one of three
    // gives 0.
    if (axis.values.empty() || total > MAX_COMBINATIONS / axis.values.size())
      return 0;
    total *= axis.values.size();
  }
  return total;
}

std::vector<GlobalConstantManager::Override> Sweep::combination(std::uint64_t index) const
{
  std::vector<GlobalConstantManager::Override> overrides = fixed;
  overrides.resize(fixed.size() + axes.size());
  // Reads the index as a number with one digit per axis, the last axis being the lowest digit.
  // With axes of 2 and 3 values, index 4 gives 4 % 3 = 1, then 1 % 2 = 1: the second value of
  // both.
  for (std::size_t a = axes.size(); a-- > 0;)
  {
    const SweepAxis& axis = axes[a];
    GlobalConstantManager::Override& o = overrides[fixed.size() + a];
    o.name = axis.name;
    o.isInt = axis.isInt;
    o.text = axis.values[index % axis.values.size()];
    index /= axis.values.size();
  }
  return overrides;
}

// Fixed names first, then the axes, the order combination() uses, so valueColumns() of its result
// lines up under this header.
std::string Sweep::headerColumns() const
{
  std::string header;
  for (const GlobalConstantManager::Override& o : fixed)
    header += (header.empty() ? "" : ",") + o.name;
  for (const SweepAxis& axis : axes)
    header += (header.empty() ? "" : ",") + axis.name;
  return header;
}

std::string Sweep::valueColumns(const std::vector<GlobalConstantManager::Override>& overrides)
{
  std::string values;
  for (const GlobalConstantManager::Override& o : overrides)
    values += (values.empty() ? "" : ",") + o.text;
  return values;
}

bool parseShard(const std::string& text, Shard& shard, std::string& error)
{
  const std::size_t slash = text.find('/');
  auto number = [](const std::string& part, std::uint64_t& value) {
    // Digits only, since strtoull would also take signs and spaces; twelve of them cannot overflow
    // 64 bits. "1/2/3" fails here too, as its second part holds a slash.
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos || part.size() > 12)
      return false;
    value = std::strtoull(part.c_str(), nullptr, 10);
    return true;
  };
  Shard parsed;
  if (slash == std::string::npos || !number(text.substr(0, slash), parsed.index) ||
      !number(text.substr(slash + 1), parsed.count) || parsed.count == 0 || parsed.index == 0 ||
      parsed.index > parsed.count)
  {
    error = "--shard needs K/N with 1 <= K <= N, not '" + text + "'";
    return false;
  }
  shard = parsed;
  return true;
}

bool runOnThreads(const std::vector<std::uint64_t>& items, unsigned int jobs,
                  const std::function<bool(std::uint64_t, std::string&)>& job,
                  const std::function<void(std::uint64_t, const std::string&)>& onResult,
                  const std::function<void(std::size_t, std::size_t)>& onProgress, std::string& error)
{
  if (items.empty())
    return true;
  if (jobs == 0)
    jobs = 1;
  // More threads than items would find nothing to do.
  jobs = static_cast<unsigned int>(std::min<std::size_t>(jobs, items.size()));

  std::mutex mutex;
  std::condition_variable finishedOne;
  std::vector<std::string> outputs(items.size());
  std::vector<char> finished(items.size(), 0);
  std::size_t next = 0; // next item to start; guarded by mutex
  std::size_t done = 0;
  bool failed = false;

  auto work = [&]() {
    for (;;)
    {
      std::size_t slot;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (failed || next >= items.size())
          return;
        slot = next++;
      }
      std::string output;
      // Runs without the lock, so jobs overlap; the slot was claimed under it and belongs to this
      // worker alone.
      const bool ok = job(items[slot], output);
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (ok)
        {
          outputs[slot] = std::move(output);
          finished[slot] = 1;
        }
        else
        {
          failed = true;
        }
        // Counts a failed job as well.
        ++done;
      }
      // Only the calling thread ever waits, so waking one is enough.
      finishedOne.notify_one();
    }
  };

  std::vector<std::thread> threads;
  threads.reserve(jobs);
  for (unsigned int t = 0; t < jobs; ++t)
    threads.emplace_back(work);

  // Results go out in the order of items, as soon as each one's turn comes.
  std::size_t delivered = 0;
  std::size_t reported = 0;
  {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;)
    {
      // The condition is tested before sleeping, so a job that ends while a callback runs unlocked
      // is not missed. The index stays in range because the loop ends once everything is
      // delivered.
      finishedOne.wait(lock, [&] { return failed || done > reported || (finished[delivered] != 0); });
      while (reported < done)
      {
        ++reported;
        if (onProgress && !failed)
        {
          // Callbacks run unlocked so that workers can go on storing results and claiming items.
          lock.unlock();
          onProgress(reported, items.size());
          lock.lock();
        }
      }
      // Up to a failed run, whatever finished before it still goes out.
      while (delivered < items.size() && finished[delivered])
      {
        std::string output = std::move(outputs[delivered]);
        const std::uint64_t item = items[delivered];
        ++delivered;
        lock.unlock();
        onResult(item, output);
        lock.lock();
      }
      if (failed || delivered == items.size())
        break;
    }
  }
  // The lock is released by now; workers need it to finish. They also use this function's locals
  // by reference, so all must end before it returns.
  for (std::thread& thread : threads)
    thread.join();
  if (failed)
  {
    error = "a run failed";
    return false;
  }
  return true;
}
