#pragma once

#include <string>
#include <vector>

#include "config/GlobalConstantManager.h"

class Game;

// A windowless Game installed as gGame for tools and tests, with the
// constants read from ./ai_data.xml at the first use and no watcher thread
// (so nothing can change them in the middle of a run), overrides replacing
// the file's values where given. The interaction modes
// start from their defaults. stop() (or destruction) tears the game down and
// gives the previous gGame back.
class HeadlessGame
{
public:
  HeadlessGame() = default;
  ~HeadlessGame() { stop(); }
  HeadlessGame(const HeadlessGame&) = delete;
  HeadlessGame& operator=(const HeadlessGame&) = delete;

  // False with a message when the world cannot be built, e.g. when the
  // pictures of units, obstacles or points of interest are missing from
  // ./assets.
  // With constants, the game runs on them instead of ./ai_data.xml (the
  // overrides still replace them). windowed: the same game with a window
  // and its drawing (Game::initViewer), for the replay viewer.
  bool start(std::string& error, const std::vector<GlobalConstantManager::Override>& overrides = {},
             const ConstantSet* constants = nullptr, bool windowed = false);
  void stop();

  Game* get() const { return mGame; }

private:
  Game* mGame = nullptr;
  Game* mPreviousGame = nullptr;
};
