#include "foundation/DebugLog.h"

#include <fstream>
#include <mutex>

namespace
{
// Opened during static initialisation. std::ofstream does not create missing
// folders, so without logs/ the stream stays failed and drops every write.
std::ofstream gLogStream("logs/debug_output.txt", std::ios::out | std::ios::trunc);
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

void logMessage(const std::string& text) { writeLine(text); }
void logWarning(const std::string& text) { writeLine(text); }
void logError(const std::string& text) { writeLine(text); }
