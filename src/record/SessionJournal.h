#pragma once

#include <cstddef>
#include <ctime>
#include <string>

// Where a session's recording goes as it happens: a file of its own in
// recordings/, appended a few lines at a time with plain write calls, so that
// what was written survives a crash or a kill of the program (it is the
// operating system's from then on). Nothing is ever rewritten in place.
//
// What cannot be written (no file could be made, or a write failed) stays in
// memory instead, and the session stays whole: readBack gives the file's
// written part followed by it. Trouble is reported once: one log line, and
// one text for the screen (takeTrouble). A journal that works logs nothing.
class SessionJournal
{
public:
  // How many journals a folder keeps: older ones go when a new one opens.
  static constexpr std::size_t KEEP = 20;

  SessionJournal() = default;
  ~SessionJournal();
  SessionJournal(const SessionJournal&) = delete;
  SessionJournal& operator=(const SessionJournal&) = delete;

  // Makes the folder if needed, deletes the oldest journals of earlier
  // sessions so that KEEP remain with the new one, and creates
  // <folder>/session-<date>_<time>.scene (with "-2", "-3", ... after the time
  // when the name is taken), local time `now`. The text appended before
  // goes into the file first. False when the folder or the file cannot be
  // made; the journal then stays in memory (and says so once).
  bool open(const std::string& folder, std::time_t now);
  // Appends whole lines: written at once when a file is open, kept in
  // memory otherwise (or for what a failed write left).
  void append(const std::string& text);
  // Everything appended so far: what reached the file, read back, then what
  // did not. False with an error when the file cannot be read back.
  bool readBack(std::string& text, std::string& error) const;

  const std::string& getPath() const { return mPath; }
  bool isWriting() const { return mFd >= 0; }
  // Bytes held in memory because they are not in the file.
  std::size_t getUnwrittenBytes() const { return mUnwritten.size(); }
  // The first time trouble happened: what to show on screen; then "".
  std::string takeTrouble();

  // Whether a file name is one this program gives its journals
  // ("session-YYYY-MM-DD_HH-MM-SS.scene", maybe "-N" after the time); order
  // is set to the name's place among journals (older first).
  static bool isJournalName(const std::string& name, std::string* order = nullptr);
  // Deletes the oldest journals in folder (files with a journal's name and
  // nothing else) until at most `keep` remain. Returns how many went.
  static std::size_t deleteOldJournals(const std::string& folder, std::size_t keep);

private:
  void writeUnwritten();
  void reportTrouble(const std::string& logLine, const std::string& screenText);

  int mFd = -1;
  std::string mPath;
  std::size_t mWrittenBytes = 0; // in the file, from its start
  std::string mUnwritten;
  bool mTroubleReported = false;
  std::string mTrouble; // for the screen, until taken
};
