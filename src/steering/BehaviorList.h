#pragma once

#include <cstddef>
#include <vector>

class IContextBehavior;

// The behaviours a unit's steering sums, in list order (not owned). Every
// unit of a world steers by the same one or two, so the first few live in
// the list itself: making a unit's steering allocates nothing (a restore that
// remakes 5000 units would otherwise pay two heap blocks a unit).
class BehaviorList
{
public:
  static constexpr std::size_t IN_PLACE = 4;

  void push_back(IContextBehavior* behavior)
  {
    if (mSize < IN_PLACE)
      mInline[mSize] = behavior;
    else
    {
      if (mMore.empty())
        mMore.assign(mInline, mInline + IN_PLACE);
      mMore.push_back(behavior);
    }
    ++mSize;
  }
  std::size_t size() const { return mSize; }
  bool empty() const { return mSize == 0; }
  IContextBehavior* const* data() const { return mSize <= IN_PLACE ? mInline : mMore.data(); }
  IContextBehavior* operator[](std::size_t i) const { return data()[i]; }
  IContextBehavior* const* begin() const { return data(); }
  IContextBehavior* const* end() const { return data() + mSize; }

private:
  IContextBehavior* mInline[IN_PLACE] = {};
  std::vector<IContextBehavior*> mMore; // all of them, once there are more than IN_PLACE
  std::size_t mSize = 0;
};

// A read-only view of behaviours in list order: of a BehaviorList or of a
// std::vector (tests and tools build their own lists).
class BehaviorSpan
{
public:
  BehaviorSpan(const BehaviorList& list) : mData(list.data()), mSize(list.size()) {}
  BehaviorSpan(const std::vector<IContextBehavior*>& list) : mData(list.data()), mSize(list.size()) {}
  std::size_t size() const { return mSize; }
  IContextBehavior* operator[](std::size_t i) const { return mData[i]; }
  IContextBehavior* const* begin() const { return mData; }
  IContextBehavior* const* end() const { return mData + mSize; }

private:
  IContextBehavior* const* mData;
  std::size_t mSize;
};
