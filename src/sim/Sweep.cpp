#include "sim/Sweep.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
    if (value.empty() || end != value.c_str() + value.size() || std::isspace(static_cast<unsigned char>(value[0])))
    {
      error = name + " needs a number, not '" + value + "'";
      return false;
    }
    // The shortest text that reads back as the same float ("0.1", not
    // "0.100000001"): it names the row's column.
    for (int digits = 6; digits <= 9; ++digits)
    {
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

namespace
{
struct Child
{
  pid_t pid = -1;
  int fd = -1;
  std::size_t slot = 0; // position in items
  std::string output;
};

// Writes all of text to fd; false on an error.
bool writeAll(int fd, const std::string& text)
{
  std::size_t done = 0;
  while (done < text.size())
  {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void stopChildren(std::vector<Child>& running)
{
  for (Child& child : running)
  {
    ::kill(child.pid, SIGTERM);
    ::close(child.fd);
    while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
  }
  running.clear();
}
} // namespace

bool runInChildProcesses(const std::vector<std::uint64_t>& items, unsigned int jobs,
                         const std::function<bool(std::uint64_t, std::string&)>& job,
                         const std::function<void(std::uint64_t, const std::string&)>& onResult,
                         const std::function<void(std::size_t, std::size_t)>& onProgress, std::string& error)
{
  if (jobs == 0)
    jobs = 1;
  std::vector<Child> running;
  std::vector<std::string> outputs(items.size());
  std::vector<bool> finished(items.size(), false);
  std::size_t next = 0;      // next item to start
  std::size_t delivered = 0; // items handed to onResult, in order
  std::size_t done = 0;
  // Buffered output of this process must not be written again by a child.
  std::fflush(stdout);
  std::fflush(stderr);

  while (delivered < items.size())
  {
    while (next < items.size() && running.size() < jobs)
    {
      int fds[2];
      if (::pipe(fds) != 0)
      {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        stopChildren(running);
        return false;
      }
      const pid_t pid = ::fork();
      if (pid < 0)
      {
        error = std::string("cannot start a run: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        stopChildren(running);
        return false;
      }
      if (pid == 0)
      {
        ::close(fds[0]);
        for (const Child& other : running)
          ::close(other.fd);
        std::string output;
        const bool ok = job(items[next], output);
        const bool written = ok && writeAll(fds[1], output);
        std::fflush(stderr);
        // No destructors or exit handlers: they belong to the parent.
        ::_exit(written ? 0 : 2);
      }
      ::close(fds[1]);
      Child child;
      child.pid = pid;
      child.fd = fds[0];
      child.slot = next++;
      running.push_back(child);
    }

    std::vector<pollfd> polls;
    for (const Child& child : running)
      polls.push_back(pollfd{child.fd, POLLIN, 0});
    if (::poll(polls.data(), polls.size(), -1) < 0)
    {
      if (errno == EINTR)
        continue;
      error = std::string("poll failed: ") + std::strerror(errno);
      stopChildren(running);
      return false;
    }
    for (std::size_t i = polls.size(); i-- > 0;)
    {
      if (polls[i].revents == 0)
        continue;
      Child& child = running[i];
      char buffer[4096];
      const ssize_t n = ::read(child.fd, buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR)
        continue;
      if (n > 0)
      {
        child.output.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      // End of the child's output: it has finished.
      ::close(child.fd);
      int status = 0;
      while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR)
      {
      }
      const std::size_t slot = child.slot;
      std::string output = std::move(child.output);
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      {
        error = "a run failed" + std::string(WIFSIGNALED(status) ? " (killed by signal " +
                                                                       std::to_string(WTERMSIG(status)) + ")"
                                                                 : "");
        stopChildren(running);
        return false;
      }
      outputs[slot] = std::move(output);
      finished[slot] = true;
      ++done;
      if (onProgress)
        onProgress(done, items.size());
    }
    while (delivered < items.size() && finished[delivered])
    {
      onResult(items[delivered], outputs[delivered]);
      std::string().swap(outputs[delivered]);
      ++delivered;
    }
  }
  return true;
}
