#pragma once

#include <map>
#include <string>

#include "foundation/Trackable.h"

class GraphicsSystem;
class UIElement;
class UITextElement;

// Owns the on-screen elements and a table of font files by name. Elements are
// updated and drawn in layer order and, within a layer, in creation order.
class UIManager : public Trackable
{
public:
  UIManager() = default;
  ~UIManager();
  UIManager(const UIManager&) = delete;
  UIManager& operator=(const UIManager&) = delete;

  // A new text element on layer 0 after all others; the manager owns it.
  // Null only when the allocation fails.
  UITextElement* createTextElement(const std::string& name);
  // Deletes the first element (in iteration order) with that name, if any.
  void removeElement(const std::string& name);
  void clearElements();

  // The first path registered under a name stays.
  void registerFont(const std::string& name, const std::string& path);
  // The registered path, or "./" for an unknown name.
  std::string getFontPath(const std::string& name) const;

  void update(double dt);
  void draw(GraphicsSystem* graphics);

  std::size_t getNumElements() const { return mElements.size(); }
  // The first element with that name, or null.
  UIElement* findElement(const std::string& name) const;

private:
  std::multimap<int, UIElement*> mElements;
  std::map<std::string, std::string> mFonts;
};
