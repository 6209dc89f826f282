#include "foundation/DebugLog.h"

#include <fstream>
#include <mutex>

// Weak, so that a definition linked beside the library replaces it.
__attribute__((weak)) bool debugLogOpensAtStart() { return true; }

namespace
{
std::ofstream openAtStart()
{
  if (!debugLogOpensAtStart())
  {
    std::ofstream off;
    off.setstate(std::ios::failbit); // drops every write, as without logs/
    return off;
  }
  return std::ofstream("logs/debug_output.txt", std::ios::out | std::ios::trunc);
}

// Opened during static initialisation. std::ofstream does not create missing
// folders, so without logs/ the stream stays failed and drops every write.
std::ofstream gLogStream = openAtStart();
// The log is a main-thread facility, but a cheap lock keeps a stray warning
// from another thread from tearing a line.
std::mutex gLogMutex;

void writeLine(const std::string& text)
{
  std::lock_guard<std::mutex> lock(gLogMutex);
  if (!gLogStream)
    return;
  gLogStream << text << '\n';
  gLogStream.flush();
}
} // namespace

void setDebugLogFile(const std::string& path)
{
  std::lock_guard<std::mutex> lock(gLogMutex);
  gLogStream.close();
  gLogStream.clear();
  if (!path.empty())
    gLogStream.open(path, std::ios::out | std::ios::trunc);
  else
    gLogStream.setstate(std::ios::failbit);
}

void logMessage(const std::string& text) { writeLine(text); }
void logWarning(const std::string& text) { writeLine(text); }
void logError(const std::string& text) { writeLine(text); }
