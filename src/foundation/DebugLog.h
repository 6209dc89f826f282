#pragma once

#include <string>

// Three levels, one undecorated, flushed line each, written to
// logs/debug_output.txt below the working directory at start. The file is
// opened (and truncated) before main; when logs/ is missing nothing is written
// and nothing is created.
void logMessage(const std::string& text);
void logWarning(const std::string& text);
void logError(const std::string& text);
