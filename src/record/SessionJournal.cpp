/*
 * Appended text queues in mUnwritten and, while a file is open, goes straight on to it, so a write
 * failure closes the file and leaves the rest queued. Opening first thins out old journals, then
 * creates a new file and drains whatever was appended before. The file's first mWrittenBytes bytes
 * followed by mUnwritten are the whole session in order, and readBack relies on that. The first
 * failure is logged and kept as one screen text.
 */
#include "record/SessionJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "foundation/DebugLog.h"

namespace
{
constexpr char PREFIX[] = "session-";
constexpr char SUFFIX[] = ".scene";
// "YYYY-MM-DD_HH-MM-SS"
constexpr char STAMP_SHAPE[] = "dddd-dd-dd_dd-dd-dd";

bool allDigits(const std::string& text)
{
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
} // namespace

SessionJournal::~SessionJournal()
{
  if (mFd >= 0)
    ::close(mFd);
}

bool SessionJournal::isJournalName(const std::string& name, std::string* order)
{
  const std::size_t prefix = sizeof(PREFIX) - 1;
  const std::size_t suffix = sizeof(SUFFIX) - 1;
  const std::size_t stamp = sizeof(STAMP_SHAPE) - 1;
  // The length test comes first: it keeps the stamp loop inside the name and the length
  // subtraction for rest from wrapping below zero.
  if (name.size() < prefix + stamp + suffix || name.compare(0, prefix, PREFIX) != 0 ||
      name.compare(name.size() - suffix, suffix, SUFFIX) != 0)
    return false;
  for (std::size_t i = 0; i < stamp; ++i)
  {
    const char c = name[prefix + i];
    const bool digit = c >= '0' && c <= '9';
    // A 'd' in the shape takes one digit; any other character must match exactly.
    if (STAMP_SHAPE[i] == 'd' ? !digit : c != STAMP_SHAPE[i])
      return false;
  }
  // Then nothing, or "-N" with N from 2 up and at most 9 digits.
  const std::string rest = name.substr(prefix + stamp, name.size() - prefix - stamp - suffix);
  std::string number = "1";
  if (!rest.empty())
  {
    number = rest.substr(1);
    // "-1" is refused because the plain name already counts as number 1, and a leading zero
    // because "-02" would tie with "-2".
    if (rest[0] != '-' || !allDigits(number) || number.size() > 9 || number[0] == '0' || number == "1")
      return false;
  }
  // Zero padding to nine digits makes text order agree with number order: "-2" ends in 000000002
  // and "-10" in 000000010, where the bare texts would sort "10" before "2".
  if (order != nullptr)
    *order = name.substr(prefix, stamp) + std::string(9 - number.size(), '0') + number;
  return true;
}

std::size_t SessionJournal::deleteOldJournals(const std::string& folder, std::size_t keep)
{
  std::error_code ec;
  std::vector<std::pair<std::string, std::filesystem::path>> journals; // order, path
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
  {
    std::string order;
    if (!isJournalName(it->path().filename().string(), &order))
      continue;
    std::error_code statError;
    // symlink_status does not follow links, so a link or a folder with a journal's name is neither
    // counted nor deleted.
    if (it->symlink_status(statError).type() != std::filesystem::file_type::regular || statError)
      continue;
    journals.emplace_back(order, it->path());
  }
  if (journals.size() <= keep)
    return 0;
  // Directory iteration has no set order, so sorting is what puts the oldest first.
  std::sort(journals.begin(), journals.end());
  std::size_t deleted = 0;
  // Adding keep to i avoids an unsigned subtraction. With 23 journals and keep 19, indexes 0 to 3
  // go.
  for (std::size_t i = 0; i + keep < journals.size(); ++i)
  {
    std::error_code removeError;
    if (std::filesystem::remove(journals[i].second, removeError))
      ++deleted;
  }
  return deleted;
}

bool SessionJournal::open(const std::string& folder, std::time_t now)
{
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder, ec))
  {
    reportTrouble("Session journal off: cannot create the folder " + folder +
                      "/; the session is kept in memory (F5 still saves it)",
                  "Session journal off: cannot create " + folder + "/");
    return false;
  }
  // Room for the new one among the KEEP.
  deleteOldJournals(folder, KEEP - 1);

  char stamp[64];
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%d_%H-%M-%S", &local);
  int error = 0;
  for (int n = 1; n < 1000; ++n)
  {
    const std::string path =
        folder + "/" + PREFIX + stamp + (n == 1 ? std::string() : "-" + std::to_string(n)) + SUFFIX;
    // O_EXCL makes a taken name fail with EEXIST instead of opening the existing file; the loop
    // then tries the next number, and any other error ends it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0)
    {
      mFd = fd;
      mPath = path;
      writeUnwritten();
      // The first write may already have failed and closed the file, so success is read from mFd
      // again.
      return mFd >= 0;
    }
    error = errno;
    if (error != EEXIST)
      break;
  }
  reportTrouble("Session journal off: cannot create a file in " + folder + "/ (" + std::strerror(error) +
                    "); the session is kept in memory (F5 still saves it)",
                "Session journal off: cannot write to " + folder + "/");
  return false;
}

void SessionJournal::append(const std::string& text)
{
  mUnwritten += text;
  if (mFd >= 0)
    writeUnwritten();
}

void SessionJournal::writeUnwritten()
{
  std::size_t done = 0;
  while (done < mUnwritten.size())
  {
    // A write may take only part of the data, so the loop continues from done.
    const ssize_t wrote = ::write(mFd, mUnwritten.data() + done, mUnwritten.size() - done);
    if (wrote > 0)
    {
      done += static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR)
      continue;
    // A write of zero bytes sets no errno, so it is reported as a full disk. The error is saved
    // before close can change errno.
    const int error = wrote < 0 ? errno : ENOSPC;
    ::close(mFd);
    mFd = -1;
    reportTrouble("Session journal stopped: cannot write " + mPath + " (" + std::strerror(error) +
                      "); the rest of the session is kept in memory (F5 still saves it)",
                  "Session journal stopped: cannot write " + mPath);
    break;
  }
  // This runs after a failure too: if 60 of 100 bytes went out, mWrittenBytes grows by 60 and the
  // last 40 stay in mUnwritten, so nothing is lost or doubled.
  mWrittenBytes += done;
  mUnwritten.erase(0, done);
}

bool SessionJournal::readBack(std::string& text, std::string& error) const
{
  text.clear();
  if (mWrittenBytes > 0)
  {
    std::ifstream in(mPath, std::ios::binary);
    text.resize(mWrittenBytes);
    if (!in || !in.read(&text[0], static_cast<std::streamsize>(mWrittenBytes)))
    {
      error = "cannot read the session journal " + mPath + " back";
      text.clear();
      return false;
    }
  }
  text += mUnwritten;
  return true;
}

std::string SessionJournal::takeTrouble()
{
  std::string trouble;
  trouble.swap(mTrouble);
  return trouble;
}

void SessionJournal::reportTrouble(const std::string& logLine, const std::string& screenText)
{
  // Later troubles are dropped entirely, even after takeTrouble has emptied the text.
  if (mTroubleReported)
    return;
  mTroubleReported = true;
  logWarning(logLine);
  mTrouble = screenText;
}
