/*
 * Holds one PositionData record under a component id; setData replaces it whole, and the getters
 * read from that same record.
 */
#pragma once

#include "units/Component.h"

class PositionComponent : public Component
{
public:
  PositionComponent(ComponentID id, const PositionData& data) : Component(id), mData(data) {}

  const PositionData& getData() const { return mData; }
  void setData(const PositionData& data) { mData = data; }
  const Vector2D& getPosition() const { return mData.pos; }
  float getFacing() const { return mData.facing; }

private:
  PositionData mData;
};
