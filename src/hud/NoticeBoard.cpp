/*
 * Shows the latest notice through one text element that is made once, then reused, and blanked
 * when its time is up.
 */
#include "hud/NoticeBoard.h"

#include "ui/UIManager.h"
#include "ui/UITextElement.h"

namespace
{
constexpr float NOTICE_X = 20.0f;
constexpr float NOTICE_Y = 680.0f;
} // namespace

void NoticeBoard::detach()
{
  mNotice = nullptr;
  mUI = nullptr;
}

void NoticeBoard::show(const std::string& text, double now)
{
  // Text and count are recorded before the check for a UI manager, so they hold without a screen
  // too.
  mLast = text;
  ++mCount;
  if (mUI == nullptr)
    return;
  if (mNotice == nullptr)
  {
    mNotice = mUI->createTextElement("RECORDING_NOTICE");
    if (mNotice == nullptr)
      return;
    mNotice->setFont(mUI->getFontPath("DEBUG_FONT"), UITextElement::TEXT_FONT_SIZE);
    mNotice->setColor(Color(255, 255, 255, 1.0f));
    mNotice->setPosition(NOTICE_X, NOTICE_Y);
  }
  mNotice->setText(text);
  mUntil = now + NOTICE_SECONDS;
}

void NoticeBoard::update(double now)
{
  if (mNotice != nullptr && !mNotice->getText().empty() && now >= mUntil)
    mNotice->setText(std::string());
}
