#include "sim/ReplaySeeker.h"

#include "world/World.h"

#include <algorithm>
#include <system_error>

#include "app/Game.h"
#include "foundation/DebugLog.h"
#include "graphics/LineBatch.h"
#include "units/ComponentManager.h"

ReplaySeeker::ReplaySeeker(const Scene& scene, const RunOptions& options, const KeyframePolicy& policy)
    : mScene(scene), mOptions(options), mRunner(scene, options), mPolicy(policy),
      mLast(std::max<std::int64_t>(0, options.frames)), mBudgetMs(policy.stepBudgetMs), mSpacing(policy.fixedSpacing)
{
  for (const SceneEntry& entry : scene.actions)
  {
    if (entry.command.kind != WorldCommand::STEP && entry.frame >= 1 && entry.frame <= mLast)
      mActionFrames.push_back(entry.frame);
  }
  std::sort(mActionFrames.begin(), mActionFrames.end());
  mActionFrames.erase(std::unique(mActionFrames.begin(), mActionFrames.end()), mActionFrames.end());
}

ReplaySeeker::~ReplaySeeker() { stopIndexing(); }

void ReplaySeeker::stopIndexing()
{
  mStop.store(true, std::memory_order_relaxed);
  if (mIndexing.joinable())
    mIndexing.join();
  mStop.store(false, std::memory_order_relaxed);
}

bool ReplaySeeker::start(std::string& error)
{
  stopIndexing();
  if (!mRunner.start(error))
    return false;
  mFrame = 0;
  mIndexed.store(0, std::memory_order_release);
  auto first = std::make_shared<const SceneCheckpoint>(mRunner.checkpoint(0));
  {
    std::lock_guard<std::mutex> lock(mKeysMutex);
    mKeys.assign(1, first);
    mKeyBytes = checkpointBytes(*first);
    mBudgetMs = mPolicy.stepBudgetMs;
    mSpacing = mPolicy.fixedSpacing;
    mThinnings = 0;
  }
  if (mLast == 0)
    return true;

  // The indexing world: the same scene and options, headless, without lines
  // or decisions to record. It runs on the constants the shown world started
  // on (it reads no ai_data.xml that may have changed since) and takes up
  // the shown world's frame 0.
  RunOptions options = mOptions;
  options.windowed = false;
  options.visualize = false;
  options.summarize = false;
  options.haveConstants = true;
  options.constants = mRunner.getWorld()->getConstants();
  try
  {
    mIndexing = std::thread([this, options, first] {
      SceneRunner indexer(mScene, options);
      std::string problem;
      if (!indexer.start(problem))
      {
        logWarning("Replay: no keyframes beyond frame 0 (" + problem + ")");
        return;
      }
      indexer.restore(*first);
      index(indexer);
      indexer.finish();
    });
  }
  catch (const std::system_error& e)
  {
    logWarning(std::string("Replay: no keyframes beyond frame 0 (no thread: ") + e.what() + ")");
  }
  return true;
}

void ReplaySeeker::waitForIndexing()
{
  if (mIndexing.joinable())
    mIndexing.join();
}

void ReplaySeeker::index(SceneRunner& indexer)
{
  // Only this thread changes the budget, the spacing and the newest
  // keyframe's frame, so it reads them without the lock.
  double costSinceKey = 0.0;
  std::int64_t lastKey = 0;
  for (std::int64_t f = 1; f <= mLast && !mStop.load(std::memory_order_relaxed); ++f)
  {
    costSinceKey += indexer.runFrame(f);
    const bool due = mSpacing > 0 ? f - lastKey >= mSpacing : costSinceKey >= mBudgetMs;
    if (due)
    {
      publish(indexer, f);
      costSinceKey = 0.0;
      lastKey = f;
    }
    mIndexed.store(f, std::memory_order_release);
    if (mPolicy.afterIndexedFrame)
      mPolicy.afterIndexedFrame(f);
  }
}

void ReplaySeeker::publish(const SceneRunner& indexer, std::int64_t f)
{
  // Captured outside the lock: a seek waits for the lock only while the
  // keyframe is put in the list.
  auto key = std::make_shared<const SceneCheckpoint>(indexer.checkpoint(f));
  std::lock_guard<std::mutex> lock(mKeysMutex);
  mKeyBytes += checkpointBytes(*key);
  mKeys.push_back(std::move(key));
  if (mKeyBytes > mPolicy.capBytes)
    thinLocked();
}

void ReplaySeeker::thinLocked()
{
  if (mKeys.size() < 3)
    return;
  // Keyframes a seek holds stay alive with it until its restore is done.
  std::vector<Keyframe> kept;
  kept.reserve(mKeys.size() / 2 + 2);
  for (std::size_t i = 0; i < mKeys.size(); ++i)
  {
    if (i % 2 == 0 || i + 1 == mKeys.size())
      kept.push_back(std::move(mKeys[i]));
  }
  mKeys = std::move(kept);
  mKeyBytes = 0;
  for (const Keyframe& key : mKeys)
    mKeyBytes += checkpointBytes(*key);
  mBudgetMs *= 2.0;
  mSpacing *= 2;
  ++mThinnings;
}

std::size_t ReplaySeeker::checkpointBytes(const SceneCheckpoint& point)
{
  return sizeof(SceneCheckpoint) - sizeof(WorldState) + point.world.bytes();
}

std::size_t ReplaySeeker::keyframeCount() const
{
  std::lock_guard<std::mutex> lock(mKeysMutex);
  return mKeys.size();
}

std::vector<std::int64_t> ReplaySeeker::keyframeFrames() const
{
  std::lock_guard<std::mutex> lock(mKeysMutex);
  std::vector<std::int64_t> frames;
  for (const Keyframe& key : mKeys)
    frames.push_back(key->frame);
  return frames;
}

std::size_t ReplaySeeker::keyframeBytes() const
{
  std::lock_guard<std::mutex> lock(mKeysMutex);
  return mKeyBytes;
}

double ReplaySeeker::stepBudgetMs() const
{
  std::lock_guard<std::mutex> lock(mKeysMutex);
  return mBudgetMs;
}

std::int64_t ReplaySeeker::spacing() const
{
  std::lock_guard<std::mutex> lock(mKeysMutex);
  return mSpacing;
}

int ReplaySeeker::thinnings() const
{
  std::lock_guard<std::mutex> lock(mKeysMutex);
  return mThinnings;
}

ReplaySeeker::Keyframe ReplaySeeker::keyframeAtOrBefore(std::int64_t f) const
{
  std::lock_guard<std::mutex> lock(mKeysMutex);
  auto after = std::upper_bound(mKeys.begin(), mKeys.end(), f,
                                [](std::int64_t frame, const Keyframe& key) { return frame < key->frame; });
  return after == mKeys.begin() ? mKeys.front() : *(after - 1);
}

void ReplaySeeker::seek(std::int64_t f)
{
  f = std::clamp<std::int64_t>(f, 0, mLast);
  mLastSeekSteps = 0;
  if (f == mFrame)
    return;
  if (f == 0)
  {
    mRunner.restore(*keyframeAtOrBefore(0));
    mFrame = 0;
    if (Game* game = mRunner.getGame())
      if (LineBatch* batch = game->getLineBatch())
        batch->clear();
    return;
  }
  // From the frame before f, so that frame f's own step runs and leaves its
  // lines and its decision, as when the run came to f.
  const Keyframe key = keyframeAtOrBefore(f - 1);
  if (mFrame < key->frame || mFrame >= f)
  {
    mRunner.restore(*key);
    mFrame = key->frame;
  }
  mLastSeekSteps = f - mFrame;
  stepTo(f);
}

void ReplaySeeker::stepTo(std::int64_t target)
{
  while (mFrame < target)
    stepOnce(mFrame + 1 == target);
}

void ReplaySeeker::stepOnce(bool shown)
{
  Game* game = mRunner.getGame();
  World* world = mRunner.getWorld();
  ComponentManager* components = world->getComponentManager();
  LineSink* lines = world->getLineSink();
  DecisionCapture* capture = components->getDecisionCapture();
  if (shown)
  {
    if (game != nullptr)
      if (LineBatch* batch = game->getLineBatch())
        batch->clear();
  }
  else
  {
    // Neither lines nor the inspected unit's decision: they would replace
    // those of the frame shown, and lines cost time.
    world->setLineSink(nullptr);
    components->setDecisionCapture(nullptr);
  }
  mRunner.runFrame(mFrame + 1);
  ++mFrame;
  if (!shown)
  {
    world->setLineSink(lines);
    components->setDecisionCapture(capture);
  }
}
