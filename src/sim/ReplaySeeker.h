#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/SceneRunner.h"

// When the seeker keeps a capture of the world (a keyframe).
//
// A seek puts back the nearest keyframe at or before the frame before the one
// wanted and steps forward from it, so a seek costs one restore plus the steps
// since that keyframe. Keyframes are taken as the run first goes past them:
// one whenever the steps since the previous one have cost stepBudgetMs, so
// their spacing follows the step's cost (a cheap step gives sparse keyframes,
// a dear one dense ones) and a seek steps for about stepBudgetMs at most.
//
// Memory stays under capBytes: when the keyframes would hold more, every
// second one is dropped (frame 0 and the newest stay) and the budget doubles,
// so the keyframes stay evenly spread and a seek's cost doubles with each
// thinning. A capture holds 60 bytes a unit.
struct KeyframePolicy
{
  double stepBudgetMs = 30.0;
  // Above 0: a keyframe every fixedSpacing frames instead of by cost (its
  // doubling on a thinning as well); keyframe positions then do not depend
  // on timing (tests).
  std::int64_t fixedSpacing = 0;
  std::size_t capBytes = std::size_t(768) << 20;
  // Called on the indexing thread after each frame it has run and published
  // the keyframe rule's outcome of (the frame's number); tests hold the
  // indexing there. None by default.
  std::function<void(std::int64_t)> afterIndexedFrame;
};

// Shows any frame of a scene's run, exactly: after seek(f) the world holds,
// bit for bit, the state after frames 1..f of a straight run (the state
// contextsteer-sim --frames f --every f prints; the actions of frame f + 1
// have not happened). Frame 0 is the world before any action.
//
// Two worlds run the scene. The shown one (the runner's: headless or, for
// the viewer, a windowed game's) is moved only by seek, on the caller's
// thread. An indexing runner, headless, with a world of its own, goes
// through the whole run once on a thread of its own from start() on, taking
// the keyframes by the policy and publishing each under a mutex; a seek
// restores the shown world only from published keyframes (a capture is the
// whole world state as plain records, valid for any world of the same
// scene) and steps from there, so it never waits for the indexing.
//
// Only the last step of a seek or a step forward draws the visualisation's
// lines and records the inspected unit's decision, as a live frame would;
// the steps before it do neither (they cost less and leave the lines and the
// inspection of the frame shown). The indexing world draws and records none.
class ReplaySeeker
{
public:
  ReplaySeeker(const Scene& scene, const RunOptions& options, const KeyframePolicy& policy = KeyframePolicy());
  // Stops the indexing (within one of its frames) and joins its thread.
  ~ReplaySeeker();
  ReplaySeeker(const ReplaySeeker&) = delete;
  ReplaySeeker& operator=(const ReplaySeeker&) = delete;

  // Starts the runner (see SceneRunner::start) at frame 0, keeps its first
  // keyframe there and starts the indexing from it.
  bool start(std::string& error);

  // The last frame: the options' frame count.
  std::int64_t lastFrame() const { return mLast; }
  // The frame whose state the shown world holds.
  std::int64_t frame() const { return mFrame; }
  // Puts the shown world at frame f, clamped to 0..lastFrame().
  void seek(std::int64_t f);

  // The furthest frame the indexing has gone through: the keyframes cover
  // 0..indexedFrame().
  std::int64_t indexedFrame() const { return mIndexed.load(std::memory_order_acquire); }
  // Waits until the indexing has gone through the whole run (or could not
  // start); tools and tests that want every keyframe first.
  void waitForIndexing();

  std::size_t keyframeCount() const;
  std::vector<std::int64_t> keyframeFrames() const;
  // Bytes held by the keyframes (what the cap bounds).
  std::size_t keyframeBytes() const;
  // The budget (or spacing) in force: doubled by each thinning.
  double stepBudgetMs() const;
  std::int64_t spacing() const;
  int thinnings() const;
  // Frames the last seek stepped (after its restore, if any).
  std::int64_t lastSeekSteps() const { return mLastSeekSteps; }

  SceneRunner& runner() { return mRunner; }
  const SceneRunner& runner() const { return mRunner; }

  // The frames at which the scene's actions happen (placements, erases,
  // resets, constants, refreshes; not time steps), ascending, each once.
  const std::vector<std::int64_t>& actionFrames() const { return mActionFrames; }

private:
  using Keyframe = std::shared_ptr<const SceneCheckpoint>;

  static std::size_t checkpointBytes(const SceneCheckpoint& point);
  // Steps the shown world from mFrame to target (> mFrame); the last step
  // draws and records.
  void stepTo(std::int64_t target);
  void stepOnce(bool shown);
  // The last published keyframe at or before f.
  Keyframe keyframeAtOrBefore(std::int64_t f) const;
  void stopIndexing();

  // The indexing thread: runs the scene on indexer from frame 0 to the last.
  void index(SceneRunner& indexer);
  // Publishes indexer's state after frame f as a keyframe (thinning past the
  // cap).
  void publish(const SceneRunner& indexer, std::int64_t f);
  void thinLocked();

  Scene mScene;
  RunOptions mOptions;
  SceneRunner mRunner;
  KeyframePolicy mPolicy;
  std::int64_t mLast;
  std::int64_t mFrame = 0;
  std::int64_t mLastSeekSteps = 0;
  std::vector<std::int64_t> mActionFrames;

  // Shared with the indexing thread, under mKeysMutex.
  mutable std::mutex mKeysMutex;
  std::vector<Keyframe> mKeys; // ascending frame; mKeys[0] is frame 0
  std::size_t mKeyBytes = 0;
  double mBudgetMs;
  std::int64_t mSpacing;
  int mThinnings = 0;

  std::atomic<std::int64_t> mIndexed{0};
  std::atomic<bool> mStop{false};
  std::thread mIndexing;
};
