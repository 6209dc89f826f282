#pragma once

#include <cstddef>
#include <string>

class UIManager;
class UITextElement;

// Four right-aligned lines in the lower right corner: place mode, click mode,
// erase mode and the unit and concern counts, rewritten every frame. The
// elements belong to the UIManager; the HUD only keeps pointers to them.
// Not a Trackable: the game frees it as a plain allocation.
class DebugHud
{
public:
  // Builds the elements in the game's UIManager, placed by its display width.
  DebugHud();
  // The same in any manager, for a display of the given width.
  DebugHud(UIManager* uiManager, int displayWidth);
  ~DebugHud();
  DebugHud(const DebugHud&) = delete;
  DebugHud& operator=(const DebugHud&) = delete;

  // Rewrites the texts from the interaction modes and the game's counts.
  void update();
  // Rewrites the texts with the given counts.
  void updateTexts(unsigned int unitCount, std::size_t concernCount);

  UITextElement* getEraseModeText() const { return mpEraseModeText; }
  UITextElement* getPlaceModeText() const { return mpPlaceModeText; }
  UITextElement* getClickModeText() const { return mpClickModeText; }
  UITextElement* getItemAmountText() const { return mpItemAmountText; }

  static std::string buildCountsText(unsigned int unitCount, std::size_t concernCount);

private:
  void build(int displayWidth);

  UIManager* mpUIManager; // not owned
  UITextElement* mpEraseModeText;
  UITextElement* mpPlaceModeText;
  UITextElement* mpClickModeText;
  UITextElement* mpItemAmountText;
};
