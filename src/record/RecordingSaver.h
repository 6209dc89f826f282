#pragma once

#include <string>

class ComponentManager;
class NoticeBoard;
class SessionRecorder;
class UnitManager;

// F5: the recording of the session written out as a scene with the units'
// state next to it, and what the user is told about it.
class RecordingSaver
{
public:
  explicit RecordingSaver(NoticeBoard& notices) : mNotices(notices) {}

  // Saved at the end of the frame's world part, where takeRequest says so.
  void requestSave() { mSaveRequested = true; }
  // True once per request.
  bool takeRequest();
  // Writes <folder>/<date-time>.scene and .csv (the folder made if missing;
  // a second save in the same second gets "-2", "-3", ... after the time)
  // from the recording and the units' state now; one log line and a notice
  // either way. Returns the base path written, or "" on failure. recorder
  // null: nothing is written. now: the frame loop's clock, in seconds, for
  // the notice.
  std::string save(SessionRecorder* recorder, const UnitManager* units, const ComponentManager* components,
                   const std::string& folder, double now);
  // Once a frame: trouble with the session's journal (it could not be made,
  // or a write failed), shown once.
  void noticeJournalTrouble(SessionRecorder* recorder, double now);

private:
  NoticeBoard& mNotices;
  bool mSaveRequested = false;
};
