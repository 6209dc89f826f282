#pragma once

#include <string>
#include <vector>

#include "graphics/Color.h"
#include "ui/UIElement.h"

struct ALLEGRO_FONT;

// One or more lines of text in its own TrueType font. A newline separates
// lines; each line is drawn one font line height below the previous one.
class UITextElement : public UIElement
{
public:
  static constexpr int TEXT_FONT_SIZE = 11;

  explicit UITextElement(const std::string& name);
  ~UITextElement() override;

  void update(double dt) override;
  // Draws on the current target bitmap; nothing without a font or while the
  // parent is hidden. The colour's alpha is ignored: text is always opaque.
  void draw(GraphicsSystem* graphics) override;

  void setPosition(float x, float y)
  {
    mX = x;
    mY = y;
  }
  void setColor(const Color& color) { mColor = color; }
  // ALLEGRO_ALIGN_LEFT (0), _CENTRE (1) or _RIGHT (2), relative to x.
  void setFlags(int flags) { mFlags = flags; }
  void setText(const std::string& text) { mText = text; }
  // Replaces the element's font by path at size; a failed load leaves none.
  void setFont(const std::string& path, int size);

  float getX() const { return mX; }
  float getY() const { return mY; }
  const Color& getColor() const { return mColor; }
  int getFlags() const { return mFlags; }
  const std::string& getText() const { return mText; }
  ALLEGRO_FONT* getFont() const { return mFont; }

  // For each element in order: position (x, y), font path at TEXT_FONT_SIZE,
  // colour, and right alignment.
  static void initTextElements(const std::vector<UITextElement*>& elements, float x, float y,
                               const std::string& fontPath, const Color& color);

  // Splits text into lines the way repeated std::getline calls do: a trailing
  // newline adds no empty line, two in a row give an empty line between them,
  // and an empty text gives no line at all. Lines go into out (cleared first).
  static void splitLines(const std::string& text, std::vector<std::string>& out);

private:
  float mX = 0.0f;
  float mY = 0.0f;
  ALLEGRO_FONT* mFont = nullptr; // owned
  Color mColor;
  int mFlags = 0;
  std::string mText;
  // Reused by every draw so rewriting the text each frame allocates nothing
  // once the lines have reached their longest.
  std::vector<std::string> mLines;
};
