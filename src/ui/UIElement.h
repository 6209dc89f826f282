#pragma once

#include <string>

#include "foundation/Trackable.h"

class GraphicsSystem;

// Something the UIManager updates and draws every frame, found by its name.
class UIElement : public Trackable
{
public:
  explicit UIElement(const std::string& name) : mName(name) {}
  virtual ~UIElement() = default;
  UIElement(const UIElement&) = delete;
  UIElement& operator=(const UIElement&) = delete;

  // dt: the frame's time step in seconds.
  virtual void update(double dt) = 0;
  virtual void draw(GraphicsSystem* graphics) = 0;

  std::string getName() const { return mName; }
  UIElement* getParent() const { return mParent; }
  void setParent(UIElement* parent) { mParent = parent; }
  bool isVisible() const { return mVisible; }
  void setVisible(bool visible) { mVisible = visible; }

protected:
  std::string mName;
  UIElement* mParent = nullptr; // not owned
  bool mVisible = true;         // as seen by the children
};
