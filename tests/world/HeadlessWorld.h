#pragma once

// A whole world without a window: a scratch working folder with an
// ai_data.xml and the shipped assets, a constant store without a watcher
// (unless asked for), and a Game after initHeadless published as gGame.

#include <filesystem>

#include "steering/DirectionSet.h"
#include "app/Game.h"
#include "messaging/GameMessageManager.h"
#include "messaging/InteractionModes.h"
#include "steering/LineSink.h"
#include "config/ConfigTestSupport.h"

class HeadlessWorld
{
public:
  explicit HeadlessWorld(const std::string& xml = testsupport::constantsXml("0.5", "400", "120", "16", "5"),
                         bool watch = false)
      : mConstants(xml, watch)
  {
    std::error_code ec;
    std::filesystem::create_directory_symlink(std::filesystem::path(CONTEXTSTEER_SOURCE_DIR) / "assets",
                                              mConstants.path() / "assets", ec);
    gGame = &mGame;
    mReady = mGame.initHeadless();
    mGame.setLineSink(&mLines);
    mGame.setShowAIVisualization(false);
  }
  ~HeadlessWorld()
  {
    mGame.cleanup();
    gGame = nullptr;
    buildDirections(0);
    InteractionModes::resetToDefaults();
  }
  HeadlessWorld(const HeadlessWorld&) = delete;
  HeadlessWorld& operator=(const HeadlessWorld&) = delete;

  bool ready() const { return mReady; }
  Game& game() { return mGame; }
  RecordingLineSink& lines() { return mLines; }
  const std::filesystem::path& folder() const { return mConstants.path(); }
  // What a read of a constant does in the program: the store comes into
  // being (loading ./ai_data.xml) and the world takes its values. Tests that
  // make units straight through the unit manager call it first.
  void readConstants() { mGame.feedConstants(true); }
  // Runs every queued message, as a frame does.
  void processMessages() { mGame.getMessageManager()->processMessagesForThisFrame(); }

private:
  testsupport::ConstantsScratch mConstants;
  Game mGame;
  RecordingLineSink mLines;
  bool mReady = false;
};
