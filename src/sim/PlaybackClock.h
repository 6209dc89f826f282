#pragma once

#include <cstdint>
#include <string>

#include "sim/SceneTimes.h"

// The replay viewer's playback: the frame shown, playing or paused, at 2^k
// times the recorded pace (x1/4 to x8), and the moves its keys make. Wall
// time turns into frames through the scene's own time steps, so a recording
// whose step changes plays at the pace it was recorded at. Every move keeps
// the frame within 0..lastFrame().
class PlaybackClock
{
public:
  static constexpr int SPEED_STEPS_MIN = -2; // x1/4
  static constexpr int SPEED_STEPS_MAX = 3;  // x8

  // At frame 0, playing, at x1. times must outlive the clock.
  PlaybackClock(const SceneTimes& times, std::int64_t lastFrame);

  std::int64_t frame() const { return mFrame; }
  std::int64_t lastFrame() const { return mLast; }
  bool isPlaying() const { return mPlaying; }
  int speedSteps() const { return mSpeedSteps; }
  // 2^speedSteps()
  double speed() const;
  // The speed as the viewer's status line shows it: "x1/4" ... "x1" ... "x8".
  std::string speedText() const;

  // Space or P: pauses, or plays; playing on at the last frame starts again
  // from frame 0.
  void togglePlay();
  // '.' (+1) and ',' (-1): one frame, and pause.
  void stepFrame(int direction);
  // Right (+1) and Left (-1): the nearest frame at least that many seconds of
  // recorded time away (see SceneTimes::frameSecondsAway); plays on if it
  // played.
  void stepSeconds(double seconds);
  // Home, End, the timeline: frame f.
  void seek(std::int64_t f);
  // '[' and ']': half and twice the speed, within x1/4..x8.
  void slower();
  void faster();
  // wallSeconds have passed: while playing, and not held (a drag on the
  // timeline holds playback), goes on by every frame whose recorded step the
  // time owed covers; the rest stays owed for the next call. Pauses at the
  // last frame. Returns whether the frame changed.
  bool advance(double wallSeconds, bool held);

private:
  const SceneTimes& mTimes;
  std::int64_t mLast;
  std::int64_t mFrame = 0;
  bool mPlaying = true;
  int mSpeedSteps = 0;
  double mOwed = 0.0; // recorded seconds owed to playback; every move but advance clears it
};

// The timeline along the bottom of the viewer's window, in window pixels:
// frame 0 at its left end, the last frame at its right end.
class Timeline
{
public:
  static constexpr float LEFT = 20.0f;
  static constexpr float RIGHT = 760.0f;
  static constexpr float TOP = 682.0f;
  static constexpr float BOTTOM = 694.0f;
  // A press this many pixels off the bar still takes it.
  static constexpr float GRAB_MARGIN = 6.0f;

  explicit Timeline(std::int64_t lastFrame) : mLast(lastFrame) {}

  // Where frame f stands on the bar.
  float xOf(std::int64_t frame) const;
  // The frame nearest to x; left of the bar frame 0, right of it the last.
  std::int64_t frameAt(float x) const;
  // Whether a press at (x, y) takes the bar (to seek and scrub).
  bool grabs(float x, float y) const;

private:
  std::int64_t mLast;
};
