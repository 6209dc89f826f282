#pragma once

#include <string>

class UIManager;
class UITextElement;

// One line of text in the lower left corner (clear of the HUD in the lower
// right) that stays a few seconds: what a save did, why the recording
// stopped. A new notice replaces the one on screen.
class NoticeBoard
{
public:
  // How long a notice stays on screen, in seconds.
  static constexpr double NOTICE_SECONDS = 4.0;

  // The UI manager that will own the text element (made at the first
  // notice); null (or detach) shows nothing.
  void attach(UIManager* ui) { mUI = ui; }
  // Before the UI manager goes: forgets the element it owns.
  void detach();
  // now: the frame loop's clock, in seconds.
  void show(const std::string& text, double now);
  // Once a frame: clears the line when its time is up.
  void update(double now);
  // The last notice asked for and how many were, with or without a screen.
  const std::string& getLastNotice() const { return mLast; }
  unsigned int getNoticeCount() const { return mCount; }

private:
  UIManager* mUI = nullptr;
  UITextElement* mNotice = nullptr; // owned by mUI
  double mUntil = 0.0;              // the clock's time at which the notice goes
  std::string mLast;
  unsigned int mCount = 0;
};
