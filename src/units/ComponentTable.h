#pragma once

#include <map>
#include <new>
#include <utility>

#include "foundation/MemoryPool.h"
#include "foundation/NodeArena.h"
#include "units/Component.h"

// The components of one kind: MAX_COMPONENTS_PER_KIND pool slots and an
// id-ordered table of the living ones. Ids come from a counter the caller
// owns (process-wide per kind), so they never repeat. Main thread only.
template <typename T> class ComponentTable
{
public:
  // The living components by id; its entries come from the table's arena.
  using Map = std::map<ComponentID, T*, std::less<ComponentID>, ArenaAllocator<std::pair<const ComponentID, T*>>>;

  explicit ComponentTable(ComponentID& nextID) : mPool(MAX_COMPONENTS_PER_KIND, sizeof(T)), mNextID(nextID) {}
  ~ComponentTable() { clear(); }
  ComponentTable(const ComponentTable&) = delete;
  ComponentTable& operator=(const ComponentTable&) = delete;

  // Builds T(id, args...) in a free slot; INVALID_COMPONENT_ID when the pool
  // is full.
  template <typename... Args> ComponentID create(Args&&... args)
  {
    const ComponentID id = place(mNextID, std::forward<Args>(args)...);
    if (id != INVALID_COMPONENT_ID)
      ++mNextID;
    return id;
  }

  // Builds T(id, args...) under a given id (a restored world), leaving the
  // counter alone; INVALID_COMPONENT_ID when the pool is full or the id is
  // taken.
  template <typename... Args> ComponentID createWithID(ComponentID id, Args&&... args)
  {
    // Past the last id (a restore's walk in ascending order) it is free.
    if (id == INVALID_COMPONENT_ID || (!mComponents.empty() && id <= mComponents.rbegin()->first &&
                                       mComponents.count(id) != 0))
      return INVALID_COMPONENT_ID;
    return place(id, std::forward<Args>(args)...);
  }
  // False (and nothing done) for an id not in the table.
  bool destroy(ComponentID id)
  {
    auto it = mComponents.find(id);
    if (it == mComponents.end())
      return false;
    T* component = it->second;
    mComponents.erase(it);
    component->~T();
    mPool.freeObject(component);
    return true;
  }

  T* get(ComponentID id) const
  {
    auto it = mComponents.find(id);
    return it == mComponents.end() ? nullptr : it->second;
  }

  // Destroys every component and frees all slots.
  void clear()
  {
    for (auto& entry : mComponents)
      entry.second->~T();
    mComponents.clear();
    mPool.reset();
  }

  const Map& all() const { return mComponents; }
  unsigned int getNumAllocated() const { return mPool.getNumAllocatedObjects(); }

private:
  // T(id, args...) in a free slot and in the table; INVALID_COMPONENT_ID when
  // the pool is full.
  template <typename... Args> ComponentID place(ComponentID id, Args&&... args)
  {
    if (mPool.getNumAllocatedObjects() >= MAX_COMPONENTS_PER_KIND)
      return INVALID_COMPONENT_ID;
    void* slot = mPool.allocateObject();
    if (slot == nullptr)
      return INVALID_COMPONENT_ID;
    // Ids mostly come in ascending order: the end is then the place.
    mComponents.emplace_hint(mComponents.end(), id, new (slot) T(id, std::forward<Args>(args)...));
    return id;
  }

  NodeArena mNodes; // before the map, which gives its entries back to it
  Map mComponents{std::less<ComponentID>(), typename Map::allocator_type(&mNodes)};
  MemoryPool mPool;
  ComponentID& mNextID;
};
