#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hud/NoticeBoard.h"
#include "record/RecordingSaver.h"
#include "record/SessionRecorder.h"
#include "record/StateCsv.h"
#include "support/TempDir.h"
#include "units/ComponentManager.h"
#include "units/UnitManager.h"

namespace
{
std::string readFile(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A saver with no screen (its notices go nowhere) over an empty world.
struct SaverFixture
{
  NoticeBoard notices;
  RecordingSaver saver{notices};
  ComponentManager components{1200.0f, 700.0f};
  UnitManager units{&components};
  SessionRecorder recorder;
  TempDir dir;
};
} // namespace

// Every save is a new pair of files: a second save within the same second
// gets "-2" after the time instead of overwriting the first.
TEST(RecordingSaver, NeverOverwritesAnEarlierSave)
{
  SaverFixture f;
  const std::string folder = (f.dir.path() / "recordings").string();
  std::string first;
  std::string second;
  // The clock may pass a whole second between two saves; then try again.
  for (int attempt = 0; attempt < 5; ++attempt)
  {
    first = f.saver.save(&f.recorder, &f.units, &f.components, folder, 0.0);
    second = f.saver.save(&f.recorder, &f.units, &f.components, folder, 0.0);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    if (second.compare(0, first.size(), first) == 0)
      break;
  }
  EXPECT_EQ(second, first + "-2");
  for (const std::string& base : {first, second})
  {
    const std::string scene = readFile(base + ".scene");
    EXPECT_EQ(scene.rfind("# A session of contextsteer; replay: build/contextsteer-sim " + base + ".scene\n", 0), 0u)
        << scene.substr(0, 200);
    EXPECT_EQ(readFile(base + ".csv").rfind(STATE_CSV_HEADER, 0), 0u);
  }
}

// A save that cannot be made writes nothing and says so with "".
TEST(RecordingSaver, AFailedSaveLeavesNoFiles)
{
  SaverFixture f;
  // A file where the folder should be: neither the folder nor the files can
  // be made.
  const std::filesystem::path blocker = f.dir.path() / "recordings";
  std::ofstream(blocker) << "not a folder";
  EXPECT_EQ(f.saver.save(&f.recorder, &f.units, &f.components, blocker.string(), 0.0), "");

  // No recorder, or one whose journal cannot be read back (its file was
  // deleted under it): nothing is saved.
  const std::filesystem::path folder = f.dir.path() / "other";
  EXPECT_EQ(f.saver.save(nullptr, &f.units, &f.components, folder.string(), 0.0), "");
  SessionRecorder lost;
  ASSERT_TRUE(lost.openJournal((f.dir.path() / "journal").string(), 0));
  lost.onCommand(WorldCommand::placeObstacle(Vector2D(1.0f, 2.0f)));
  std::filesystem::remove(lost.getJournal().getPath());
  EXPECT_EQ(f.saver.save(&lost, &f.units, &f.components, folder.string(), 0.0), "");
  std::filesystem::remove(f.dir.path() / "journal");

  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(f.dir.path()))
    entries += entry.path() != blocker ? 1 : 0;
  EXPECT_EQ(entries, 0u);
}


// A journal that cannot be written is told on screen once, in the first
// frame that asks, however many frames follow.
TEST(RecordingSaver, JournalTroubleIsNoticedOnce)
{
  SaverFixture f;
  const std::filesystem::path blocker = f.dir.path() / "recordings";
  std::ofstream(blocker) << "not a folder";
  f.saver.noticeJournalTrouble(&f.recorder, 0.0);
  EXPECT_EQ(f.notices.getNoticeCount(), 0u);
  EXPECT_FALSE(f.recorder.openJournal(blocker.string(), 0));
  for (int frame = 0; frame < 5; ++frame)
    f.saver.noticeJournalTrouble(&f.recorder, 0.1 * frame);
  EXPECT_EQ(f.notices.getNoticeCount(), 1u);
  EXPECT_EQ(f.notices.getLastNotice(), "Session journal off: cannot create " + blocker.string() + "/");
}
