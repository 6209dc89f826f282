#pragma once

#include <cstdint>

#include "foundation/Trackable.h"
#include "steering/SteeringPath.h"
#include "world/WorldCommand.h"
#include "world/WorldState.h"

class ComponentManager;
class ConcernManager;
class LineSink;
struct Sprite;
class SpriteManager;
class SteeringStep;
class UnitManager;

// The simulated world: its units and their components, its concerns, the
// steering step and the random sequence the random erase draws from. It is
// changed only through apply(), one command at a time, and its whole state
// can be captured and put back. The live program's Game and the headless
// tools' game each own one and reach it the same way.
//
// The steering's shared settings (the constant store, the direction set, the
// behaviours' ranges) are process-wide, as the steering code reads them; a
// capture includes them and a restore sets them. Main thread only.
class World : public Trackable
{
public:
  // width x height: the area positions are kept in. sprites: where the units'
  // and concerns' pictures come from (not owned; may be null: nothing can
  // then be placed). The random sequence starts here, as at a process start.
  World(float width, float height, const SpriteManager* sprites);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The one door: performs the command, then tells the listener.
  void apply(const WorldCommand& command);

  // Where every applied command is reported (the session's recorder); null:
  // none. While one is set it is also told of each constant set where the
  // world first reads it, as a CONSTANTS command. Not owned.
  void setListener(WorldListener* listener);
  WorldListener* getListener() const { return mListener; }

  // The whole state now (see WorldState). Costs a walk over the units.
  WorldState capture() const;
  void capture(WorldState& into) const;
  // Puts a captured state back: units present in both keep their slots and
  // only take the records; the others are removed or made. The listener is
  // told nothing. The inspector's selection stays (its unit may be gone).
  void restore(const WorldState& state);

  // The steering step of a STEP: the batched one (default) or the reference.
  void setSteeringPath(SteeringPath path) { mSteeringPath = path; }
  SteeringPath getSteeringPath() const { return mSteeringPath; }
  // Worker threads of the batched step; 0 = one per core.
  void setSteeringThreads(unsigned int threads);
  // The batched step, made at its first use; null only if the heap refused.
  SteeringStep* getSteeringStep();

  // Where the batched step's visualisation lines go (null: none drawn); the
  // owner keeps it in step with its visualisation switch. The reference
  // path's behaviours find the program's sink themselves.
  void setLineSink(LineSink* sink) { mLineSink = sink; }
  LineSink* getLineSink() const { return mLineSink; }

  ComponentManager* getComponentManager() const { return mComponents; }
  UnitManager* getUnitManager() const { return mUnits; }
  ConcernManager* getConcernManager() const { return mConcerns; }

  // Draws of the random sequence made by this world (or caught up to).
  std::uint64_t getRandomDraws() const;

private:
  // The burst of the command; count becomes the units made. False (nothing
  // made, nothing to tell) without a unit picture.
  bool placeUnits(WorldCommand& command);
  void erase(const WorldCommand& command);
  void deleteUnitsRandomly(WorldCommand& command);
  void refresh();
  void step(float dt);
  static void observeConstants(const ConstantSet& values);
  const Sprite* unitSprite() const;

  ComponentManager* mComponents;
  UnitManager* mUnits;
  ConcernManager* mConcerns;
  const SpriteManager* mSprites;
  SteeringStep* mSteeringStep = nullptr;
  SteeringPath mSteeringPath = SteeringPath::OPTIMIZED;
  unsigned int mSteeringThreads = 0;
  WorldListener* mListener = nullptr;
  LineSink* mLineSink = nullptr;
  // UnitManager's process-wide draw count when this world's sequence was at
  // its start.
  std::uint64_t mDrawsAtStart = 0;

  // The world whose listener hears the constant store's first reads.
  static World* sObserving;
};
