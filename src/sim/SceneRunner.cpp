/*
 * Runs a scene frame by frame in a world it sets up, either its own or that of a windowed game,
 * and reports the results as CSV, summaries or metrics. start builds the world and gives it its
 * constants; runFrame then performs the actions due and applies one time step, and finish tears
 * everything down. Frames must be run in ascending order, since mNext walks the sorted actions
 * once, unless restore moves it. runScene drives this cycle and calls an observer at each stage,
 * which is how the CSV and metrics outputs share one loop.
 */
#include "sim/SceneRunner.h"

#include <algorithm>
#include <chrono>

#include "record/StateCsv.h"

#include "units/ComponentManager.h"
#include "app/Game.h"
#include "messaging/GameMessageManager.h"
#include "units/PhysicsComponent.h"
#include "units/PositionComponent.h"
#include "steering/ContextSteering.h"
#include "units/UnitManager.h"
#include "world/World.h"

SceneRunner::SceneRunner(const Scene& scene, const RunOptions& options)
    : mScene(scene), mOptions(options), mDt(options.dt)
{
  // Sorts indices instead of the actions. The sort must be stable: actions of the same frame have
  // to keep their list order, as a placement and an erase give different results when swapped.
  mOrder.resize(mScene.actions.size());
  for (std::size_t i = 0; i < mOrder.size(); ++i)
    mOrder[i] = i;
  std::stable_sort(mOrder.begin(), mOrder.end(),
                   [this](std::size_t a, std::size_t b) { return mScene.actions[a].frame < mScene.actions[b].frame; });
}

SceneRunner::~SceneRunner() { finish(); }

bool SceneRunner::start(std::string& error)
{
  finish();
  // A scene that carries its constants (a saved session) runs on them, not on
  // ./ai_data.xml: the first set is in place before the world reads any.
  const ConstantSet* constants = mOptions.haveConstants ? &mOptions.constants : nullptr;
  for (const SceneEntry& entry : mScene.actions)
  {
    if (entry.command.kind == WorldCommand::CONSTANTS)
    {
      constants = &entry.command.constants;
      break;
    }
  }
  // The first constants entry in the scene's list wins over the options' set, which wins over the
  // file; overrides are laid on top in giveConstants.
  ConstantSet initial;
  if (constants != nullptr)
    initial = *constants;
  else
    GlobalConstantManager::loadValues("ai_data.xml", {}, initial);

  if (mOptions.windowed)
  {
    // No overrides or constants are passed here because giveConstants below applies both for
    // either kind of world.
    if (!mHeadless.start(error, {}, nullptr, true))
      return false;
    mGame = mHeadless.get();
    mWorld = mGame->getWorld();
  }
  else
  {
    if (!mAssets.acquire(error))
      return false;
    mWorld = new World(static_cast<float>(DISPLAY_WIDTH), static_cast<float>(DISPLAY_HEIGHT), mAssets.sprites());
  }
  giveConstants(initial);
  mWorld->setSteeringPath(mOptions.path);
  mWorld->setSteeringThreads(mOptions.threads);
  if (SteeringStep* step = mWorld->getSteeringStep())
    step->setMinimumSplitWork(mOptions.minimumSplitWork);
  if (mGame != nullptr)
  {
    mGame->setShowAIVisualization(true);
    return true;
  }
  // Only a headless world gets mLines as its sink; with a null sink mLines stays empty and the
  // line digest keeps its starting value.
  mWorld->setLineSink(mOptions.visualize ? &mLines : nullptr);
  return true;
}

void SceneRunner::finish()
{
  // A windowed world belongs to the game that mHeadless owns, so deleting it here as well would
  // free it twice. The headless world is owned by this runner and goes before the assets whose
  // sprites it was given. Clearing the pointers lets finish run again from the destructor.
  if (mGame != nullptr)
    mHeadless.stop();
  else
    delete mWorld;
  mAssets.release();
  mGame = nullptr;
  mWorld = nullptr;
}

// Every constant set reaches the world through here, so overrides also hold against sets that the
// scene brings in mid-run.
void SceneRunner::giveConstants(const ConstantSet& values)
{
  ConstantSet given = values;
  GlobalConstantManager::applyOverrides(given, mOptions.overrides);
  mWorld->apply(WorldCommand::takeConstants(given));
}

void SceneRunner::perform(const WorldCommand& command)
{
  // A scene's STEP gives the time step of this frame's update and the later
  // ones; runFrame applies it once per frame.
  if (command.kind == WorldCommand::STEP)
  {
    mDt = command.dt;
    return;
  }
  if (command.kind == WorldCommand::CONSTANTS)
  {
    giveConstants(command.constants);
    return;
  }
  mWorld->apply(command);
}

// Saves what the next frame depends on outside the world too: the position in the action list and
// the current time step. Digests and summary counts are left out, so they go on accumulating
// across a restore.
SceneCheckpoint SceneRunner::checkpoint(std::int64_t framesRun) const
{
  SceneCheckpoint point;
  point.frame = framesRun;
  point.nextAction = mNext;
  point.dt = mDt;
  mWorld->capture(point.world);
  return point;
}

void SceneRunner::restore(const SceneCheckpoint& point)
{
  mWorld->restore(point.world);
  // Clamped to the end of the action list, so that mNext is a valid position or the end.
  mNext = point.nextAction < mOrder.size() ? point.nextAction : mOrder.size();
  mDt = point.dt;
}

// Returns the milliseconds spent in the world's step alone; actions, messages, digests and the
// summary fall outside the two clock readings.
double SceneRunner::runFrame(std::int64_t frame)
{
  // Entries for frames already past are consumed without being performed: on a first call with
  // frame 5, an action of frame 3 is skipped and one of frame 5 is done.
  while (mNext < mOrder.size() && mScene.actions[mOrder[mNext]].frame <= frame)
  {
    const SceneEntry& entry = mScene.actions[mOrder[mNext]];
    ++mNext;
    if (entry.frame == frame)
      perform(entry.command);
  }
  if (mGame != nullptr)
    mGame->getMessageManager()->processMessagesForThisFrame();
  // Cleared before the step so that the digest below takes in each line once, in the frame that
  // drew it.
  mLines.clear();
  auto begin = std::chrono::steady_clock::now();
  mWorld->apply(WorldCommand::step(mDt));
  auto end = std::chrono::steady_clock::now();
  for (const DebugLine& line : mLines.getLines())
    mLineDigest.add(line);
  if (mOptions.summarize)
    summarizeFrame();
  return std::chrono::duration<double, std::milli>(end - begin).count();
}

// Performs the actions of the frame after the last one, without a time step: after 100 frames
// those of frame 101 happen, and later ones are left alone.
void SceneRunner::performTrailingActions(std::int64_t frames)
{
  while (mNext < mOrder.size() && mScene.actions[mOrder[mNext]].frame <= frames + 1)
  {
    const SceneEntry& entry = mScene.actions[mOrder[mNext]];
    ++mNext;
    if (entry.frame == frames + 1)
      perform(entry.command);
  }
}

void SceneRunner::writeCsvHeader(std::FILE* out) { std::fputs(STATE_CSV_HEADER, out); }

void SceneRunner::summarizeFrame()
{
  // The digest depends on the order of the units visited as well as on their values, so a changed
  // iteration order shows up as a different digest.
  mWorld->getUnitManager()->forEachUnitState(*mWorld->getComponentManager(),
                                            [this](UnitID, const PositionData& p, const PhysicsData& v) {
                                              mStateDigest.add(p);
                                              mStateDigest.add(v);
                                              return true;
                                            });
  // Counted with the rules the decisions follow: a context component with a
  // physics component, a unit and a steering, whose unit and unit's physics
  // component can be found.
  ComponentManager* components = mWorld->getComponentManager();
  for (const auto& entry : components->getContextComponents())
  {
    const Unit* unit = nullptr;
    const PhysicsComponent* physics = nullptr;
    if (components->getDecisionTarget(*entry.second) != nullptr &&
        entry.second->getSteering()->findDecisionInputs(mWorld->getUnitManager(), components, unit, physics))
      ++mSummary.decisions;
  }
  if (mWorld->getSteeringPath() == SteeringPath::OPTIMIZED)
  {
    const SteeringStep* step = mWorld->getSteeringStep();
    // Batched decisions add up over the run, while mostChunks keeps the largest count seen in a
    // single frame.
    mSummary.batchedDecisions += step->getBatchedDecisions();
    mSummary.mostChunks = std::max(mSummary.mostChunks, step->getChunks());
  }
}

RunSummary SceneRunner::getSummary() const
{
  RunSummary summary = mSummary;
  summary.lineDigest = mLineDigest.value();
  summary.stateDigest = mStateDigest.value();
  return summary;
}

std::string SceneRunner::csvRows(std::int64_t frame) const
{
  return formatStateCsvRows(*mWorld->getUnitManager(), *mWorld->getComponentManager(), frame);
}

void SceneRunner::writeCsvRows(std::FILE* out, std::int64_t frame) const
{
  const std::string rows = csvRows(frame);
  std::fwrite(rows.data(), 1, rows.size(), out);
}

bool runScene(const Scene& scene, const RunOptions& options, SceneRunObserver& observer, std::string& error,
              bool trailingActions)
{
  SceneRunner runner(scene, options);
  if (!runner.start(error))
    return false;
  observer.started(runner);
  for (std::int64_t frame = 1; frame <= options.frames; ++frame)
  {
    const double ms = runner.runFrame(frame);
    observer.frameDone(runner, frame, ms);
  }
  // Has to run before ended, so that the observer sees the world with these actions done. A scene
  // with a negative frame count gets none.
  if (trailingActions && scene.frames >= 0)
    runner.performTrailingActions(options.frames);
  observer.ended(runner);
  runner.finish();
  return true;
}

namespace
{
// Keeps references to the sink and the options, so both must outlive the run. An empty sink is
// allowed and still yields the summary.
class CsvWriter : public SceneRunObserver
{
public:
  CsvWriter(const CsvSink& sink, const RunOptions& options, RunSummary* summary)
      : mSink(sink), mOptions(options), mSummary(summary)
  {
  }
  void started(const SceneRunner&) override
  {
    if (mSink)
      mSink(STATE_CSV_HEADER);
  }
  void frameDone(const SceneRunner& runner, std::int64_t frame, double) override
  {
    // With every = 10 and 25 frames, rows come after frames 10 and 20 but not 25; with every at 0
    // or below, ended writes the final state alone.
    if (mSink && mOptions.every > 0 && frame % mOptions.every == 0)
      mSink(runner.csvRows(frame));
  }
  void ended(const SceneRunner& runner) override
  {
    if (mSink && mOptions.every <= 0)
      mSink(runner.csvRows(mOptions.frames));
    if (mSummary != nullptr)
      *mSummary = runner.getSummary();
  }

private:
  const CsvSink& mSink;
  const RunOptions& mOptions;
  RunSummary* mSummary;
};

class MetricsWriter : public SceneRunObserver
{
public:
  explicit MetricsWriter(RunMetrics& metrics) : mMetrics(metrics) {}
  void frameDone(const SceneRunner& runner, std::int64_t frame, double ms) override
  {
    mRecorder.observe(*runner.getWorld(), frame, ms);
  }
  void ended(const SceneRunner& runner) override { mMetrics = mRecorder.result(*runner.getWorld()); }

private:
  MetricsRecorder mRecorder;
  RunMetrics& mMetrics;
};
} // namespace

bool runSceneToCsv(const Scene& scene, const RunOptions& options, const CsvSink& sink, std::string& error,
                   RunSummary* summary)
{
  RunOptions withSummary = options;
  // Asking for a summary switches the per-frame counting on, as the counts and the state digest
  // would otherwise stay at their starting values.
  withSummary.summarize = options.summarize || summary != nullptr;
  CsvWriter writer(sink, options, summary);
  return runScene(scene, withSummary, writer, error);
}

bool runSceneToCsv(const Scene& scene, const RunOptions& options, std::string& csv, std::string& error,
                   RunSummary* summary)
{
  // Collected separately so that csv keeps its old content when the run fails.
  std::string text;
  if (!runSceneToCsv(scene, options, [&text](const std::string& piece) { text += piece; }, error, summary))
    return false;
  csv = std::move(text);
  return true;
}

bool runSceneMetrics(const Scene& scene, const RunOptions& options, RunMetrics& metrics, std::string& error)
{
  MetricsWriter writer(metrics);
  // Trailing actions are turned off, so the final metrics are taken from the world as the last
  // timed step left it.
  return runScene(scene, options, writer, error, false);
}
