// contextsteer-replay: plays a scene (a recording saved with F5, a journal, a
// hand-written scene, a table or family scene) in the program's window, with
// a timeline to seek on, single steps both ways and the unit inspector at any
// frame. The world shown at frame F is the runner's after F frames, bit for
// bit: F5 writes its CSV.
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_primitives.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Game.h"
#include "app/Timer.h"
#include "foundation/DebugLog.h"
#include "graphics/GraphicsSystem.h"
#include "record/StateCsv.h"
#include "sim/PlaybackClock.h"
#include "sim/ReplaySeeker.h"
#include "sim/SceneTimes.h"
#include "sim/SceneSource.h"
#include "ui/UIManager.h"
#include "ui/UITextElement.h"
#include "units/UnitManager.h"

namespace
{
const char* USAGE = "usage: contextsteer-replay (SCENE | --table NAME | --family SEED [--spread])\n"
                    "Plays SCENE (a recording saved with F5, a session journal, any scene file; or a\n"
                    "scene of the runner's --table or --family, with --spread the family's variant\n"
                    "where every unit starts alone) in the program's window, from the folder that\n"
                    "holds assets/ (and ai_data.xml unless the scene gives its constants).\n"
                    "Space or P play/pause, '.' and ',' one frame forward/back, Left/Right one second,\n"
                    "Home/End first/last frame, '[' and ']' speed x1/2 and x2, I inspect the unit\n"
                    "under the cursor, V lines on/off, F5 write the frame's CSV into recordings/,\n"
                    "Escape quit; click or drag on the timeline to seek.\n";

int usageError(const std::string& message)
{
  std::fprintf(stderr, "contextsteer-replay: %s\n%s", message.c_str(), USAGE);
  return 2;
}

// The status lines above the timeline (sim/PlaybackClock.h), left of the
// HUD's corner.
constexpr float STATUS_Y = 660.0f;
constexpr float NOTICE_Y = 640.0f;
constexpr double NOTICE_SECONDS = 6.0;

// The window's loop: input, playback, drawing. The seeker takes its
// keyframes on a thread of its own meanwhile.
class Viewer
{
public:
  // Keeps references to seeker and times, so both must outlive the viewer; main declares them
  // first, which destroys them after it.
  Viewer(ReplaySeeker& seeker, const SceneTimes& times, std::string sceneName)
      : mSeeker(seeker), mTimes(times), mSceneName(std::move(sceneName)), mClock(times, seeker.lastFrame()),
        mTimeline(seeker.lastFrame())
  {
  }
  int run();

private:
  Game& game() { return *mSeeker.runner().getGame(); }
  void handle(const ALLEGRO_EVENT& event);
  void key(int keycode);
  void show();
  void followSelection();
  void saveCsv();
  void draw(bool stepped);
  void drawTimeline();
  void notice(const std::string& text);

  ReplaySeeker& mSeeker;
  const SceneTimes& mTimes;
  std::string mSceneName;
  PlaybackClock mClock;
  const Timeline mTimeline;
  bool mQuit = false;
  // Set by a left press on the timeline and cleared by the button's release; while it is set,
  // run() moves the clock to mDragTarget.
  bool mDragging = false;
  // Where a drag on the timeline points: one seek a frame, however many
  // motions the frame brought.
  std::int64_t mDragTarget = 0;
  // Whether the world was moved or stepped again during this pass of the loop. run() clears it,
  // show() and the V key set it, and draw() is given it.
  bool mStepped = false;
  // The unit chosen with I. It is kept even at frames where the unit does not exist, so that
  // followSelection() can select it again once a seek brings it back.
  UnitID mFollowed = INVALID_UNIT_ID;
  float mMouseX = 0.0f;
  float mMouseY = 0.0f;
  // Seconds since the loop began, set after the events of a pass; a notice raised by a key
  // therefore counts from the previous pass's value.
  double mNow = 0.0;
  double mNoticeUntil = 0.0;
  UITextElement* mStatus = nullptr;
  UITextElement* mNotice = nullptr;
  std::vector<float> mMarks; // x of the action marks, one per pixel column
};

// A new text replaces the old one and starts the time again: set at second 10, it stays until 16,
// when draw() blanks it.
void Viewer::notice(const std::string& text)
{
  if (mNotice != nullptr)
    mNotice->setText(text);
  mNoticeUntil = mNow + NOTICE_SECONDS;
}

// Puts the world at the clock's frame.
void Viewer::show()
{
  // Comparing the seeker's frame before and after leaves mStepped alone when the seek ends where
  // it began. An earlier true is kept, since several moves can fall in one pass.
  const std::int64_t before = mSeeker.frame();
  // The clock decides the frame, so callers move mClock first and then call show().
  mSeeker.seek(mClock.frame());
  mStepped = mStepped || mSeeker.frame() != before;
  followSelection();
}

void Viewer::followSelection()
{
  // The inspected unit stays inspected wherever the run goes, while it
  // exists there.
  if (mFollowed != INVALID_UNIT_ID && game().getSelectedUnit() != mFollowed &&
      game().getUnitManager()->getUnit(mFollowed) != nullptr)
    game().selectUnit(mFollowed);
}

// Names the file after the scene and the frame shown: "scenes/demo.txt" at frame 120 gives
// recordings/demo-frame120.csv. Saving the same frame again overwrites it.
void Viewer::saveCsv()
{
  // A folder that cannot be made is not reported here; opening the file then fails and the check
  // below gives the notice.
  std::error_code ec;
  std::filesystem::create_directories("recordings", ec);
  const std::string stem = std::filesystem::path(mSceneName).stem().string();
  const std::string path = "recordings/" + stem + "-frame" + std::to_string(mSeeker.frame()) + ".csv";
  const std::string csv = std::string(STATE_CSV_HEADER) + mSeeker.runner().csvRows(mSeeker.frame());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << csv;
  // Closing flushes the last bytes, so a write that fails late, as on a full disk, is seen by the
  // check that follows.
  out.close();
  if (!out)
  {
    logWarning("Frame not saved: cannot write " + path);
    notice("Frame not saved: cannot write " + path);
    return;
  }
  logMessage("Frame saved: " + path);
  notice("Saved " + path);
}

void Viewer::key(int keycode)
{
  switch (keycode)
  {
  case ALLEGRO_KEY_ESCAPE:
    mQuit = true;
    break;
  case ALLEGRO_KEY_SPACE:
  case ALLEGRO_KEY_P:
  {
    const std::int64_t before = mClock.frame();
    mClock.togglePlay();
    if (mClock.frame() != before)
      show();
    break;
  }
  case ALLEGRO_KEY_FULLSTOP:
    mClock.stepFrame(1);
    show();
    break;
  case ALLEGRO_KEY_COMMA:
    mClock.stepFrame(-1);
    show();
    break;
  case ALLEGRO_KEY_LEFT:
    mClock.stepSeconds(-1.0);
    show();
    break;
  case ALLEGRO_KEY_RIGHT:
    mClock.stepSeconds(1.0);
    show();
    break;
  case ALLEGRO_KEY_HOME:
    mClock.seek(0);
    show();
    break;
  case ALLEGRO_KEY_END:
    mClock.seek(mClock.lastFrame());
    show();
    break;
  case ALLEGRO_KEY_OPENBRACE:
    mClock.slower();
    break;
  case ALLEGRO_KEY_CLOSEBRACE:
    mClock.faster();
    break;
  case ALLEGRO_KEY_I:
    game().selectUnitNear(Vector2D(mMouseX, mMouseY));
    // Read back from the game, so the viewer follows what was really selected; INVALID_UNIT_ID
    // ends the following.
    mFollowed = game().getSelectedUnit();
    break;
  case ALLEGRO_KEY_V:
  {
    const bool on = !game().getShowAIVisualization();
    game().setShowAIVisualization(on);
    // The lines of the frame shown come from its step: run it again.
    const std::int64_t frame = mSeeker.frame();
    if (on && frame > 0)
    {
      // Going back one frame and forward again forces the step: at frame 120 this seeks to 119,
      // then 120. Frame 0 has no step before it, hence the condition. mStepped is set by hand
      // because show() is not involved, and the clock can stay as it is because the seeker ends
      // where it was.
      mSeeker.seek(frame - 1);
      mSeeker.seek(frame);
      mStepped = true;
    }
    break;
  }
  case ALLEGRO_KEY_F5:
    saveCsv();
    break;
  default:
    break;
  }
}

void Viewer::handle(const ALLEGRO_EVENT& event)
{
  switch (event.type)
  {
  case ALLEGRO_EVENT_DISPLAY_CLOSE:
    mQuit = true;
    break;
  case ALLEGRO_EVENT_KEY_DOWN:
    key(event.keyboard.keycode);
    break;
  // The first character event of a press has repeat unset and is passed over, as the key-down
  // event has already made that step.
  case ALLEGRO_EVENT_KEY_CHAR:
    // A held stepping key steps again at the keyboard's repeat rate.
    if (event.keyboard.repeat &&
        (event.keyboard.keycode == ALLEGRO_KEY_FULLSTOP || event.keyboard.keycode == ALLEGRO_KEY_COMMA ||
         event.keyboard.keycode == ALLEGRO_KEY_LEFT || event.keyboard.keycode == ALLEGRO_KEY_RIGHT))
      key(event.keyboard.keycode);
    break;
  case ALLEGRO_EVENT_MOUSE_AXES:
    mMouseX = static_cast<float>(event.mouse.x);
    mMouseY = static_cast<float>(event.mouse.y);
    if (mDragging)
      mDragTarget = mTimeline.frameAt(mMouseX);
    break;
  case ALLEGRO_EVENT_MOUSE_BUTTON_DOWN:
    mMouseX = static_cast<float>(event.mouse.x);
    mMouseY = static_cast<float>(event.mouse.y);
    if (event.mouse.button == 1 && mTimeline.grabs(mMouseX, mMouseY))
    {
      mDragging = true;
      mDragTarget = mTimeline.frameAt(mMouseX);
      mClock.seek(mDragTarget);
      show();
    }
    break;
  case ALLEGRO_EVENT_MOUSE_BUTTON_UP:
    if (event.mouse.button == 1)
      mDragging = false;
    break;
  default:
    break;
  }
}

// Later shapes cover earlier ones, so the order of the calls matters: the marker of the frame
// shown has to come after the bands and the action marks.
void Viewer::drawTimeline()
{
  // The whole run, the part whose keyframes exist, the action marks, the
  // frame shown.
  const float left = Timeline::LEFT;
  const float right = Timeline::RIGHT;
  const float top = Timeline::TOP;
  const float bottom = Timeline::BOTTOM;
  al_draw_filled_rectangle(left, top, right, bottom, al_map_rgba(20, 20, 30, 200));
  al_draw_filled_rectangle(left, top, mTimeline.xOf(mSeeker.indexedFrame()), bottom, al_map_rgba(70, 70, 90, 220));
  // Marks are whole pixel columns; half a pixel more puts the one-pixel line on the column's
  // centre.
  for (float x : mMarks)
    al_draw_line(x + 0.5f, top, x + 0.5f, top + 5.0f, al_map_rgb(255, 200, 60), 1.0f);
  al_draw_filled_rectangle(left, bottom - 3.0f, mTimeline.xOf(mSeeker.frame()), bottom, al_map_rgb(90, 160, 255));
  const float x = mTimeline.xOf(mSeeker.frame());
  al_draw_filled_rectangle(x - 2.0f, top - 3.0f, x + 2.0f, bottom + 3.0f, al_map_rgb(255, 255, 255));
  al_draw_rectangle(left, top, right, bottom, al_map_rgb(160, 160, 170), 1.0f);
}

void Viewer::draw(bool stepped)
{
  char text[200];
  // Frame and time come from the seeker rather than the clock, so the text names the world
  // actually shown.
  std::snprintf(text, sizeof(text), "frame %lld / %lld   %.2f s / %.2f s   speed %s   %s",
                static_cast<long long>(mSeeker.frame()), static_cast<long long>(mSeeker.lastFrame()),
                mTimes.time(mSeeker.frame()), mTimes.time(mSeeker.lastFrame()), mClock.speedText().c_str(),
                mClock.isPlaying() ? "playing" : "paused");
  mStatus->setText(text);
  if (mNow >= mNoticeUntil)
    mNotice->setText("");
  // A paused viewer, like the paused program, shows the inspected unit's
  // decision from the world as it stands.
  game().updateAroundWorld(mNow, stepped && mClock.isPlaying());
  // The timeline goes in as a callback, so that renderFrame() draws it as part of the frame.
  game().renderFrame([this] { drawTimeline(); });
}

// Each pass handles all waiting events, follows a drag, advances the clock, then draws once.
// Returns 1 if the input devices or the queue cannot be set up, 0 after quitting.
int Viewer::run()
{
  // Allegro needs both installed before their event sources can be registered.
  if (!al_install_keyboard() || !al_install_mouse())
  {
    std::fprintf(stderr, "contextsteer-replay: no keyboard or mouse\n");
    return 1;
  }
  ALLEGRO_EVENT_QUEUE* queue = al_create_event_queue();
  if (queue == nullptr)
    return 1;
  al_register_event_source(queue, al_get_keyboard_event_source());
  al_register_event_source(queue, al_get_mouse_event_source());
  al_register_event_source(queue, al_get_display_event_source(game().getGraphicsSystem()->getDisplay()));

  UIManager* ui = game().getUIManager();
  const std::string font = ui->getFontPath("DEBUG_FONT");
  mStatus = ui->createTextElement("REPLAY_STATUS_TEXT");
  mNotice = ui->createTextElement("REPLAY_NOTICE_TEXT");
  const std::pair<UITextElement*, float> lines[] = {{mStatus, STATUS_Y}, {mNotice, NOTICE_Y}};
  for (const auto& line : lines)
  {
    line.first->setFont(font, UITextElement::TEXT_FONT_SIZE);
    line.first->setPosition(Timeline::LEFT, line.second);
    line.first->setColor(Color(255, 255, 255));
    line.first->setFlags(ALLEGRO_ALIGN_LEFT);
  }
  for (std::int64_t frame : mSeeker.actionFrames())
  {
    // Actions in the same pixel column share one mark: positions 100.2 and 100.7 both become 100.
    // Only the last mark is compared, which relies on the frames coming in ascending order.
    const float x = std::floor(mTimeline.xOf(frame));
    if (mMarks.empty() || mMarks.back() != x)
      mMarks.push_back(x);
  }
  game().setState(RUNNING);

  const double start = al_get_time();
  double last = start;
  while (!mQuit)
  {
    game().getLoopTimer()->start();
    mStepped = false;
    ALLEGRO_EVENT event;
    while (al_get_next_event(queue, &event))
      handle(event);
    // Runs after the queue is empty, so only the latest target is sought, and a pointer held still
    // on the frame shown costs no seek.
    if (mDragging && mDragTarget != mSeeker.frame())
    {
      mClock.seek(mDragTarget);
      show();
    }
    const double now = al_get_time();
    mNow = now - start;
    // The elapsed time runs from the same point of the previous pass, so time spent on seeks and
    // drawing counts towards playback too. The world is moved only when advance() returns true.
    if (mClock.advance(now - last, mDragging))
      show();
    last = now;
    draw(mStepped);
    game().endFrame();
  }
  ui->removeElement("REPLAY_STATUS_TEXT");
  ui->removeElement("REPLAY_NOTICE_TEXT");
  al_destroy_event_queue(queue);
  return 0;
}
} // namespace

// Returns 2 for a bad command line or scene, 1 when the seeker cannot start or the viewer cannot
// be set up, and otherwise 0.
int main(int argc, char** argv)
{
  SceneSourceParser parser;
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h")
    {
      std::fputs(USAGE, stdout);
      return 0;
    }
    std::string problem;
    const SceneSourceParser::Take taken = parser.take(argc, argv, i, problem);
    if (taken == SceneSourceParser::Take::BAD)
      return usageError(problem);
    if (taken == SceneSourceParser::Take::NOT_MINE)
      return usageError("unknown option " + arg);
  }
  SceneSource source;
  {
    std::string problem;
    // finish() judges the arguments as a whole, so it comes after the loop and may still refuse
    // them.
    if (!parser.finish(source, problem))
      return usageError(problem);
  }

  // The scene is read before any window opens: a bad file needs no display.
  SourcedScene loaded;
  RunOptions options;
  std::string error;
  const SceneLoad load = loadSceneSource(source, loaded, error);
  // An unknown table name is a command-line mistake and gets the usage text; other failures print
  // only their reason. Both end with 2.
  if (load == SceneLoad::NO_SUCH_TABLE_SCENE)
    return usageError(error);
  if (load == SceneLoad::FAILED)
  {
    std::fprintf(stderr, "contextsteer-replay: %s\n", error.c_str());
    return 2;
  }
  applySceneConstants(loaded, options);
  // The note does not stop the program; the scene is played as loaded.
  if (!loaded.cutNote.empty())
    std::fprintf(stderr, "contextsteer-replay: %s\n", loaded.cutNote.c_str());
  applySceneFrames(loaded.scene, options, false);
  const Scene& scene = loaded.scene;
  const std::string& scenePath = loaded.name;
  options.windowed = true;

  ReplaySeeker seeker(scene, options);
  if (!seeker.start(error))
  {
    std::fprintf(stderr, "contextsteer-replay: %s\n", error.c_str());
    return 1;
  }
  const SceneTimes times(scene, options.dt);
  Viewer viewer(seeker, times, scenePath);
  return viewer.run();
}
