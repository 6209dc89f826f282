#pragma once

#include <string>

// Three levels, one undecorated, flushed line each, written to
// logs/debug_output.txt below the working directory at start. The file is
// opened (and truncated) before main; when logs/ is missing nothing is written
// and nothing is created.
void logMessage(const std::string& text);
void logWarning(const std::string& text);
void logError(const std::string& text);

// Whether the log file is opened (and truncated) at start. The library's own
// definition says yes, as the program and the tools want; an embedding of the
// library that must not touch the working folder's logs/ when it is loaded
// (the Python module) links a definition of its own that says no. Called
// during static initialisation: it may read nothing that needs initialising.
bool debugLogOpensAtStart();
// Sends the lines from now on to path (truncated; a folder that is missing
// leaves the log off); an empty path stops the log.
void setDebugLogFile(const std::string& path);
