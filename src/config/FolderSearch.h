#pragma once

#include <atomic>
#include <string>

// Looks for a readable file named fileName in start and then in each folder
// above it, up to the root. True with the folder that holds it in folder
// ("." when that is the empty relative path); false when no folder up to the
// root holds it, or as soon as stop is set.
bool findFolderAbove(const std::string& start, const std::string& fileName, const std::atomic<bool>& stop,
                     std::string& folder);
