#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/HeadlessGame.h"
#include "steering/LineSink.h"
#include "sim/Scene.h"
#include "steering/SteeringStep.h"

class Game;

struct RunOptions
{
  std::int64_t frames = 600;
  float dt = 1.0f / 60.0f;
  std::int64_t every = 0; // CSV rows after every K-th frame; 0 = after the last frame only
  bool visualize = false; // run the AI visualisation into a recording line sink
  unsigned int threads = 0; // steering worker threads; 0 = one per core
  SteeringPath path = SteeringPath::OPTIMIZED;
};

// Runs a scene on a headless Game in the current working directory (which
// holds ai_data.xml and assets/), frame by frame: the frame's actions, then
// the queued messages, then the world step with the fixed time step.
// No constant watcher runs: a scene's results depend only on its inputs.
class SceneRunner
{
public:
  SceneRunner(const Scene& scene, const RunOptions& options);
  ~SceneRunner();
  SceneRunner(const SceneRunner&) = delete;
  SceneRunner& operator=(const SceneRunner&) = delete;

  // Builds the headless game (and makes it gGame). False with a message when
  // the world cannot be built, e.g. the unit picture is missing.
  bool start(std::string& error);
  // Frame f (1-based). Returns the milliseconds the world step took.
  double runFrame(std::int64_t frame);
  void finish();

  // "frame,id,x,y,facing,vx,vy" and one row per unit in ascending id order,
  // floats as %.9g so that they read back exactly.
  static void writeCsvHeader(std::FILE* out);
  void writeCsvRows(std::FILE* out, std::int64_t frame) const;
  // The same rows as text (tests compare runs with it).
  std::string csvRows(std::int64_t frame) const;

  std::size_t getLinesLastFrame() const { return mLines.getLines().size(); }
  // A digest of every visualisation line of the run, in order (ends, colour
  // and thickness bits): equal digests mean the same lines in the same order.
  std::uint64_t getLineDigest() const { return mLineDigest; }
  Game* getGame() const { return mGame; }

private:
  void perform(const SceneAction& action);

  Scene mScene;
  RunOptions mOptions;
  std::vector<std::size_t> mOrder; // action indices sorted by frame, file order kept
  std::size_t mNext = 0;
  HeadlessGame mHeadless;
  Game* mGame = nullptr;
  RecordingLineSink mLines;
  std::uint64_t mLineDigest = 14695981039346656037ull;
};

// Runs a whole scene and returns the CSV text it prints (header included).
// For tests: the working directory must hold ai_data.xml and assets/.
// lineDigest, when given, receives getLineDigest() of the run.
bool runSceneToCsv(const Scene& scene, const RunOptions& options, std::string& csv, std::string& error,
                   std::uint64_t* lineDigest = nullptr);
