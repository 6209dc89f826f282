/*
 * Climbs from a starting folder to the root, trimming the path and probing for one file at each
 * level.
 */
#include "config/FolderSearch.h"

#include "platform/Platform.h"

bool findFolderAbove(const std::string& start, const std::string& fileName, const std::atomic<bool>& stop,
                     std::string& folder)
{
  // The root is its own parent: the search ends there.
  std::string at = start;
  for (;;)
  {
    if (platform::canOpenForReading(platform::appendComponent(at, fileName)))
    {
      folder = at.empty() ? std::string(".") : at;
      return true;
    }
    std::string parent = platform::removeLastComponent(at);
    // Checked after the probe, so start itself is always tried.
    if (parent == at || stop)
      return false;
    at = parent;
  }
}
