#include "sim/ReplaySeeker.h"

#include "world/World.h"

#include <algorithm>
#include <chrono>

#include "app/Game.h"
#include "graphics/LineBatch.h"
#include "units/ComponentManager.h"

ReplaySeeker::ReplaySeeker(const Scene& scene, const RunOptions& options, const KeyframePolicy& policy)
    : mRunner(scene, options), mPolicy(policy), mLast(std::max<std::int64_t>(0, options.frames)),
      mBudgetMs(policy.stepBudgetMs), mSpacing(policy.fixedSpacing)
{
  for (const SceneEntry& entry : scene.actions)
  {
    if (entry.command.kind != WorldCommand::STEP && entry.frame >= 1 && entry.frame <= mLast)
      mActionFrames.push_back(entry.frame);
  }
  std::sort(mActionFrames.begin(), mActionFrames.end());
  mActionFrames.erase(std::unique(mActionFrames.begin(), mActionFrames.end()), mActionFrames.end());
}

bool ReplaySeeker::start(std::string& error)
{
  if (!mRunner.start(error))
    return false;
  mFrame = 0;
  mIndexed = 0;
  mKeys.clear();
  mKeyBytes = 0;
  mCostSinceKey = 0.0;
  addKeyframe();
  return true;
}

std::size_t ReplaySeeker::checkpointBytes(const SceneCheckpoint& point)
{
  return sizeof(SceneCheckpoint) - sizeof(WorldState) + point.world.bytes();
}

std::vector<std::int64_t> ReplaySeeker::keyframeFrames() const
{
  std::vector<std::int64_t> frames;
  for (const SceneCheckpoint& key : mKeys)
    frames.push_back(key.frame);
  return frames;
}

const SceneCheckpoint& ReplaySeeker::keyframeAtOrBefore(std::int64_t f) const
{
  auto after = std::upper_bound(mKeys.begin(), mKeys.end(), f,
                                [](std::int64_t frame, const SceneCheckpoint& key) { return frame < key.frame; });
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
    mRunner.restore(mKeys.front());
    mFrame = 0;
    if (Game* game = mRunner.getGame())
      if (LineBatch* batch = game->getLineBatch())
        batch->clear();
    return;
  }
  // From the frame before f, so that frame f's own step runs and leaves its
  // lines and its decision, as when the run came to f.
  const SceneCheckpoint& key = keyframeAtOrBefore(f - 1);
  if (mFrame < key.frame || mFrame >= f)
  {
    mRunner.restore(key);
    mFrame = key.frame;
  }
  mLastSeekSteps = f - mFrame;
  stepTo(f, true);
}

void ReplaySeeker::stepTo(std::int64_t target, bool shown)
{
  while (mFrame < target)
    stepOnce(shown && mFrame + 1 == target);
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
  const double ms = mRunner.runFrame(mFrame + 1);
  ++mFrame;
  if (!shown)
  {
    world->setLineSink(lines);
    components->setDecisionCapture(capture);
  }
  if (mFrame > mIndexed)
    noteStep(ms);
}

void ReplaySeeker::noteStep(double ms)
{
  mIndexed = mFrame;
  mCostSinceKey += ms;
  const bool due = mSpacing > 0 ? mFrame - mKeys.back().frame >= mSpacing : mCostSinceKey >= mBudgetMs;
  if (due)
    addKeyframe();
}

void ReplaySeeker::addKeyframe()
{
  mKeys.push_back(mRunner.checkpoint(mFrame));
  mKeyBytes += checkpointBytes(mKeys.back());
  mCostSinceKey = 0.0;
  if (mKeyBytes > mPolicy.capBytes)
    thin();
}

void ReplaySeeker::thin()
{
  if (mKeys.size() < 3)
    return;
  std::vector<SceneCheckpoint> kept;
  kept.reserve(mKeys.size() / 2 + 2);
  for (std::size_t i = 0; i < mKeys.size(); ++i)
  {
    if (i % 2 == 0 || i + 1 == mKeys.size())
      kept.push_back(std::move(mKeys[i]));
  }
  mKeys = std::move(kept);
  mKeyBytes = 0;
  for (const SceneCheckpoint& key : mKeys)
    mKeyBytes += checkpointBytes(key);
  mBudgetMs *= 2.0;
  mSpacing *= 2;
  ++mThinnings;
}

bool ReplaySeeker::indexAhead(double budgetMs)
{
  if (mIndexed >= mLast)
    return false;
  const auto begin = std::chrono::steady_clock::now();
  const SceneCheckpoint here = mRunner.checkpoint(mFrame);
  if (mHaveFrontier && mFrontier.frame == mIndexed)
  {
    mRunner.restore(mFrontier);
    mFrame = mIndexed;
  }
  else if (mFrame != mIndexed)
  {
    const SceneCheckpoint& key = keyframeAtOrBefore(mIndexed);
    if (mFrame < key.frame || mFrame > mIndexed)
    {
      mRunner.restore(key);
      mFrame = key.frame;
    }
    stepTo(mIndexed, false);
  }
  do
  {
    stepOnce(false);
  } while (mFrame < mLast &&
           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count() < budgetMs);
  mFrontier = mRunner.checkpoint(mFrame);
  mHaveFrontier = true;
  mRunner.restore(here);
  mFrame = here.frame;
  return mIndexed < mLast;
}
