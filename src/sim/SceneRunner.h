#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "config/GlobalConstantManager.h"
#include "sim/HeadlessAssets.h"
#include "sim/HeadlessGame.h"
#include "world/Metrics.h"
#include "steering/LineSink.h"
#include "sim/RunDigest.h"
#include "record/Scene.h"
#include "steering/SteeringStep.h"
#include "world/WorldState.h"

class Game;
class World;

struct RunOptions
{
  std::int64_t frames = 600; // a scene's "frames" line gives the count when the caller does not
  float dt = 1.0f / 60.0f;
  std::int64_t every = 0; // CSV rows after every K-th frame; 0 = after the last frame only
  bool visualize = false; // run the AI visualisation into a recording line sink
  unsigned int threads = 0; // steering worker threads; 0 = one per core
  SteeringPath path = SteeringPath::OPTIMIZED;
  // Work below which the batched step stays on one thread (tests lower it to
  // make small scenes split).
  std::size_t minimumSplitWork = MIN_WORK_TO_SPLIT;
  bool summarize = false; // keep a RunSummary (costs a walk over the units per frame)
  // Constants that replace the run's own (the scene's, the table's or
  // ai_data.xml's) wherever they are set (see sim/Sweep.h).
  std::vector<GlobalConstantManager::Override> overrides;
  // The constants the run starts on when the scene gives none (a table
  // scene's own); otherwise ./ai_data.xml's, read at the start.
  bool haveConstants = false;
  ConstantSet constants;
  // The game gets a window (the replay viewer): its own line batch takes
  // the visualisation's lines, which start on as in the program.
  bool windowed = false;
};

// What a run did, for comparing two runs of one scene bit for bit and for
// telling that the path meant to run did run.
struct RunSummary
{
  std::uint64_t lineDigest = 0;  // every visualisation line, in order
  std::uint64_t stateDigest = 0; // every unit's whole position and physics records after every frame
  std::uint64_t decisions = 0;   // context components that decided, summed over the frames
  std::uint64_t batchedDecisions = 0; // of those, made by the batched step's decider
  unsigned int mostChunks = 0;   // the most chunks a frame's batched step was split into
};

// Where a run stands after a frame: the world's whole state and the runner's
// place in the scene, so that the run can go back to it, or a runner of the
// same scene can take it up from there.
struct SceneCheckpoint
{
  std::int64_t frame = 0;     // frames run
  std::size_t nextAction = 0; // into the runner's frame order of the actions
  float dt = 0.0f;            // the time step of the next update
  WorldState world;
};

// Runs a scene on a world of its own in the current working directory (which
// holds ai_data.xml and assets/), frame by frame: the frame's actions, then
// the world step with the fixed time step. The world starts on the scene's
// first constants (else the options', else ./ai_data.xml's), given as a
// CONSTANTS command before the first frame. Nothing process-wide is read or
// written, so runners on several threads run side by side, each exactly as
// alone. With options.windowed the world is a windowed Game's (the replay
// viewer), whose queued messages are processed before each step.
class SceneRunner
{
public:
  SceneRunner(const Scene& scene, const RunOptions& options);
  ~SceneRunner();
  SceneRunner(const SceneRunner&) = delete;
  SceneRunner& operator=(const SceneRunner&) = delete;

  // Builds the world (windowed: the game, made gGame). False with a message
  // when the world cannot be built, e.g. the unit picture is missing.
  bool start(std::string& error);
  // Frame f (1-based). Returns the milliseconds the world step took.
  double runFrame(std::int64_t frame);
  // After the last frame of a scene with a "frames" line: the actions of the
  // frame after it, which came after the last update (a saved session whose
  // world was paused), without an update.
  void performTrailingActions(std::int64_t frames);
  void finish();

  // The run after framesRun frames (the caller's count: the runner does not
  // number frames itself), and a jump back or forward to such a point:
  // running frames framesRun + 1, ... afterwards gives what they gave.
  SceneCheckpoint checkpoint(std::int64_t framesRun) const;
  void restore(const SceneCheckpoint& checkpoint);
  World* getWorld() const { return mWorld; }

  // "frame,id,x,y,facing,vx,vy" and one row per unit in ascending id order,
  // floats as %.9g so that they read back exactly.
  static void writeCsvHeader(std::FILE* out);
  void writeCsvRows(std::FILE* out, std::int64_t frame) const;
  // The same rows as text (tests compare runs with it).
  std::string csvRows(std::int64_t frame) const;

  std::size_t getLinesLastFrame() const { return mLines.getLines().size(); }
  // A digest of every visualisation line of the run, in order (ends, colour
  // and thickness bits): equal digests mean the same lines in the same order.
  std::uint64_t getLineDigest() const { return mLineDigest.value(); }
  // The run so far (with options.summarize; otherwise only the line digest).
  RunSummary getSummary() const;
  // The windowed game; null without options.windowed.
  Game* getGame() const { return mGame; }

private:
  void perform(const WorldCommand& command);
  void summarizeFrame();
  // The world's constants: values with the run's overrides written in.
  void giveConstants(const ConstantSet& values);

  Scene mScene;
  RunOptions mOptions;
  std::vector<std::size_t> mOrder; // action indices sorted by frame, file order kept
  std::size_t mNext = 0;
  float mDt; // the time step of the next update: options.dt until a "dt" action
  HeadlessAssets mAssets;
  HeadlessGame mHeadless;
  Game* mGame = nullptr;   // windowed only
  World* mWorld = nullptr; // mGame's, or owned
  RecordingLineSink mLines;
  Fnv1aDigest mLineDigest;
  Fnv1aDigest mStateDigest;
  RunSummary mSummary;
};

// What a whole run (runScene) reports, in order: the start, every frame, the
// end. Each call gets the runner as it is at that moment (its game, its rows,
// its summary).
class SceneRunObserver
{
public:
  virtual ~SceneRunObserver() = default;
  // The runner has started; no frame has run yet.
  virtual void started(const SceneRunner& /*runner*/) {}
  // Frame `frame` (1-based) has run; its world step took `ms` milliseconds.
  virtual void frameDone(const SceneRunner& /*runner*/, std::int64_t /*frame*/, double /*ms*/) {}
  // Every frame has run (and, when the run asked for them, the trailing
  // actions); the runner finishes right after this.
  virtual void ended(const SceneRunner& /*runner*/) {}
};

// Runs a whole scene: starts a runner in the current working directory (which
// must hold ai_data.xml and assets/), runs frames 1 to options.frames, then,
// with trailingActions and a scene that has a "frames" line, the actions of
// the frame after the last (SceneRunner::performTrailingActions), and
// finishes the runner. False with a message when the runner cannot start
// (the observer then hears nothing).
bool runScene(const Scene& scene, const RunOptions& options, SceneRunObserver& observer, std::string& error,
              bool trailingActions = true);

// Receives the CSV of a run piece by piece, as the run produces it: the
// header, then the rows of each frame printed.
using CsvSink = std::function<void(const std::string& text)>;

// Runs a whole scene (trailing actions included) and hands its CSV to sink:
// the header, then the rows after every options.every-th frame, or, with
// every 0, after the last frame (and its trailing actions). Without a sink no
// row is made. summary, when given, receives the run's summary.
bool runSceneToCsv(const Scene& scene, const RunOptions& options, const CsvSink& sink, std::string& error,
                   RunSummary* summary = nullptr);
// The same, the CSV returned as one text (header included); for tests.
bool runSceneToCsv(const Scene& scene, const RunOptions& options, std::string& csv, std::string& error,
                   RunSummary* summary = nullptr);

// Runs a whole scene under a MetricsRecorder and returns its metrics. The
// trailing actions are not run: the metrics are those of the frames' end.
bool runSceneMetrics(const Scene& scene, const RunOptions& options, RunMetrics& metrics, std::string& error);
