/*
 * Writes the recorded session to disk as a replayable scene and a table of unit states that share
 * one base name. A request only sets a flag, which the frame loop takes and clears before it calls
 * save. save builds both texts in memory first, then writes them, and reports the result both in
 * the log and on the notice board.
 */
#include "record/RecordingSaver.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "foundation/DebugLog.h"
#include "hud/NoticeBoard.h"
#include "record/Scene.h"
#include "record/SessionRecorder.h"
#include "record/StateCsv.h"

namespace
{
bool writeWholeFile(const std::string& path, const std::string& text)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so a write that fails only now still shows in the state returned.
  out.close();
  return static_cast<bool>(out);
}
} // namespace

bool RecordingSaver::takeRequest()
{
  const bool requested = mSaveRequested;
  mSaveRequested = false;
  return requested;
}

void RecordingSaver::noticeJournalTrouble(SessionRecorder* recorder, double now)
{
  if (recorder == nullptr)
    return;
  const std::string trouble = recorder->getJournal().takeTrouble();
  if (!trouble.empty())
    mNotices.show(trouble, now);
}

std::string RecordingSaver::save(SessionRecorder* recorder, const UnitManager* units,
                                 const ComponentManager* components, const std::string& folder, double now)
{
  Scene session;
  std::string error = "no session is recorded";
  // The text set above is what a null recorder reports; otherwise toScene gives the reason. units
  // and components are dereferenced below, so they must not be null once a scene was made.
  if (recorder == nullptr || !recorder->toScene(session, error))
  {
    logWarning("Recording not saved: " + error);
    mNotices.show("Recording not saved: the session cannot be read back", now);
    return std::string();
  }
  std::error_code ec;
  // The error is not tested here: a folder that could not be made shows up when the files cannot
  // be written.
  std::filesystem::create_directories(folder, ec);
  char stamp[64];
  const std::time_t clock = std::time(nullptr);
  std::tm local{};
  localtime_r(&clock, &local);
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%d_%H-%M-%S", &local);
  std::string base = folder + "/" + stamp;
  // Either file takes the name, so the pair keeps one base and overwrites neither half of an
  // earlier save.
  for (int n = 2; std::filesystem::exists(base + ".scene", ec) || std::filesystem::exists(base + ".csv", ec); ++n)
    base = folder + "/" + stamp + "-" + std::to_string(n);

  const std::string scene = "# A session of contextsteer; replay: build/contextsteer-sim " + base + ".scene\n" +
                            formatScene(session);
  const std::string csv =
      std::string(STATE_CSV_HEADER) + formatStateCsvRows(*units, *components, recorder->getUpdates());
  if (!writeWholeFile(base + ".scene", scene) || !writeWholeFile(base + ".csv", csv))
  {
    std::filesystem::remove(base + ".scene", ec);
    logWarning("Recording not saved: cannot write " + base + ".scene and .csv in " + folder + "/");
    mNotices.show("Recording not saved: cannot write to " + folder + "/", now);
    return std::string();
  }
  logMessage("Recording saved: " + base + ".scene and " + base + ".csv");
  mNotices.show("Saved " + base + ".scene", now);
  return base;
}
