/*
 * Draws multi-line text with an Allegro font that each element loads and destroys itself. The text
 * is split into lines anew on every draw, so setText has nothing to prepare. The TTF add-on has to
 * be initialised before setFont, or the element draws nothing.
 */
#include "ui/UITextElement.h"

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>

UITextElement::UITextElement(const std::string& name) : UIElement(name), mColor(255, 255, 255, 1.0f) {}

UITextElement::~UITextElement()
{
  if (mFont != nullptr)
    al_destroy_font(mFont);
  mFont = nullptr;
}

void UITextElement::update(double) {}

void UITextElement::setFont(const std::string& path, int size)
{
  if (mFont != nullptr)
  {
    al_destroy_font(mFont);
    // Cleared at once, because the early return below would otherwise leave draw and the
    // destructor a dangling pointer.
    mFont = nullptr;
  }
  // Loading needs the TTF add-on; without it al_load_ttf_font would touch an
  // uninitialised font system, so the element simply stays without a font.
  if (!al_is_ttf_addon_initialized())
    return;
  mFont = al_load_ttf_font(path.c_str(), size, 0);
}

void UITextElement::draw(GraphicsSystem*)
{
  if (mParent != nullptr && !mParent->isVisible())
    return;
  if (mFont == nullptr)
    return;

  splitLines(mText, mLines);
  const ALLEGRO_COLOR color = al_map_rgb(mColor.r, mColor.g, mColor.b);
  const int lineHeight = al_get_font_line_height(mFont);
  // With mY at 10 and a line height of 12, three lines land at 10, 22 and 34.
  float y = mY;
  for (const std::string& line : mLines)
  {
    al_draw_text(mFont, color, mX, y, mFlags, line.c_str());
    y += static_cast<float>(lineHeight);
  }
}

void UITextElement::initTextElements(const std::vector<UITextElement*>& elements, float x, float y,
                                     const std::string& fontPath, const Color& color)
{
  for (UITextElement* element : elements)
  {
    if (element == nullptr)
      continue;
    element->setPosition(x, y);
    element->setFont(fontPath, TEXT_FONT_SIZE);
    element->setColor(color);
    element->setFlags(ALLEGRO_ALIGN_RIGHT);
  }
}

void UITextElement::splitLines(const std::string& text, std::vector<std::string>& out)
{
  // Assign into the existing strings so their capacity is reused.
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < text.size())
  {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    if (count < out.size())
      out[count].assign(text, start, end - start);
    else
      out.emplace_back(text, start, end - start);
    ++count;
    // Steps over the newline. For a, newline, newline, b the starts are 0, 2 and 3, giving a, an
    // empty line and b; the next start, 5, is past the end and stops the loop.
    start = end + 1;
  }
  // Drops strings left over from a longer earlier text.
  out.resize(count);
}
