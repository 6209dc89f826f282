#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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
};

// Shows any frame of a scene's run, exactly: after seek(f) the world holds,
// bit for bit, the state after frames 1..f of a straight run (the state
// contextsteer-sim --frames f --every f prints; the actions of frame f + 1
// have not happened). Frame 0 is the world before any action.
//
// Only the last step of a seek or a step forward draws the visualisation's
// lines and records the inspected unit's decision, as a live frame would;
// the steps before it do neither (they cost less and leave the lines and the
// inspection of the frame shown).
//
// Runs on the runner's game (headless or, for the viewer, windowed), on the
// main thread.
class ReplaySeeker
{
public:
  ReplaySeeker(const Scene& scene, const RunOptions& options, const KeyframePolicy& policy = KeyframePolicy());
  ReplaySeeker(const ReplaySeeker&) = delete;
  ReplaySeeker& operator=(const ReplaySeeker&) = delete;

  // Starts the runner (see SceneRunner::start) at frame 0 and keeps its
  // first keyframe there.
  bool start(std::string& error);

  // The last frame: the options' frame count.
  std::int64_t lastFrame() const { return mLast; }
  // The frame whose state the world holds.
  std::int64_t frame() const { return mFrame; }
  // Puts the world at frame f, clamped to 0..lastFrame().
  void seek(std::int64_t f);

  // Goes on taking keyframes past the furthest frame reached so far, for
  // about budgetMs, then puts the world back at frame() as it was (lines and
  // inspection included). Returns whether frames remain to be reached. The
  // viewer calls it between frames, so that a seek anywhere soon costs only
  // the keyframe rule's budget.
  bool indexAhead(double budgetMs);
  // The furthest frame reached so far: the keyframes cover 0..indexedFrame().
  std::int64_t indexedFrame() const { return mIndexed; }

  std::size_t keyframeCount() const { return mKeys.size(); }
  std::vector<std::int64_t> keyframeFrames() const;
  // Bytes held by the keyframes (what the cap bounds), and with them the one
  // capture indexAhead keeps of the furthest frame reached.
  std::size_t keyframeBytes() const { return mKeyBytes; }
  std::size_t memoryBytes() const { return mKeyBytes + checkpointBytes(mFrontier); }
  // The budget (or spacing) in force: doubled by each thinning.
  double stepBudgetMs() const { return mBudgetMs; }
  std::int64_t spacing() const { return mSpacing; }
  int thinnings() const { return mThinnings; }
  // Frames the last seek stepped (after its restore, if any).
  std::int64_t lastSeekSteps() const { return mLastSeekSteps; }

  SceneRunner& runner() { return mRunner; }
  const SceneRunner& runner() const { return mRunner; }

  // The frames at which the scene's actions happen (placements, erases,
  // resets, constants, refreshes; not time steps), ascending, each once.
  const std::vector<std::int64_t>& actionFrames() const { return mActionFrames; }

private:
  static std::size_t checkpointBytes(const SceneCheckpoint& point);
  // Steps from mFrame to target (> mFrame); the last step draws and records
  // when shown is true.
  void stepTo(std::int64_t target, bool shown);
  void stepOnce(bool shown);
  // The keyframe rule after frame mFrame's step cost ms, when it extends the
  // frontier.
  void noteStep(double ms);
  void addKeyframe();
  void thin();
  // The last keyframe at or before f.
  const SceneCheckpoint& keyframeAtOrBefore(std::int64_t f) const;

  SceneRunner mRunner;
  KeyframePolicy mPolicy;
  std::int64_t mLast;
  std::int64_t mFrame = 0;
  std::vector<SceneCheckpoint> mKeys; // ascending frame; mKeys[0] is frame 0
  std::size_t mKeyBytes = 0;
  std::int64_t mIndexed = 0;
  SceneCheckpoint mFrontier; // the state at mIndexed, kept by indexAhead
  bool mHaveFrontier = false;
  double mCostSinceKey = 0.0; // ms of the steps from the last keyframe to mIndexed
  double mBudgetMs;
  std::int64_t mSpacing;
  int mThinnings = 0;
  std::int64_t mLastSeekSteps = 0;
  std::vector<std::int64_t> mActionFrames;
};
