/*
 * Keeps heap-allocated elements in a multimap keyed by layer, so a plain walk gives the update and
 * draw order. Lookup by name is a linear walk over the same map, and since names may repeat, the
 * first match wins.
 */
#include "ui/UIManager.h"

#include "ui/UITextElement.h"

namespace
{
constexpr int DEFAULT_LAYER = 0;
}

UIManager::~UIManager()
{
  clearElements();
  mFonts.clear();
}

UITextElement* UIManager::createTextElement(const std::string& name)
{
  UITextElement* element = new UITextElement(name);
  if (element == nullptr)
    return nullptr;
  // multimap::insert places an equal key after the existing ones.
  mElements.insert(std::make_pair(DEFAULT_LAYER, static_cast<UIElement*>(element)));
  return element;
}

void UIManager::removeElement(const std::string& name)
{
  for (auto it = mElements.begin(); it != mElements.end(); ++it)
  {
    if (it->second->getName() == name)
    {
      // The element goes first, because erasing the entry invalidates the iterator that leads to
      // it.
      delete it->second;
      mElements.erase(it);
      return;
    }
  }
}

void UIManager::clearElements()
{
  for (auto& entry : mElements)
    delete entry.second;
  // Until this call the entries hold pointers to deleted elements.
  mElements.clear();
}

void UIManager::registerFont(const std::string& name, const std::string& path)
{
  mFonts.emplace(name, path);
}

std::string UIManager::getFontPath(const std::string& name) const
{
  auto it = mFonts.find(name);
  return it != mFonts.end() ? it->second : std::string("./");
}

void UIManager::update(double dt)
{
  // An update that removed its own element would invalidate this loop's iterator.
  for (auto& entry : mElements)
    entry.second->update(dt);
}

void UIManager::draw(GraphicsSystem* graphics)
{
  for (auto& entry : mElements)
    entry.second->draw(graphics);
}

UIElement* UIManager::findElement(const std::string& name) const
{
  for (const auto& entry : mElements)
  {
    if (entry.second->getName() == name)
      return entry.second;
  }
  return nullptr;
}
