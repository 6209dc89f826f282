#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "steering/NeighbourBehaviors.h"
#include "steering/Neighbours.h"

namespace
{
std::string describe(const NeighbourList& list)
{
  std::string text;
  for (const Neighbour& n : list.items)
    text += std::to_string(n.id) + "@" + std::to_string(n.distanceSquared) + " ";
  return text;
}

bool sameBits(const NeighbourList& a, const NeighbourList& b)
{
  if (a.items.size() != b.items.size())
    return false;
  for (std::size_t i = 0; i < a.items.size(); ++i)
  {
    const Neighbour& x = a.items[i];
    const Neighbour& y = b.items[i];
    if (x.id != y.id || std::memcmp(&x, &y, sizeof(Neighbour)) != 0)
      return false;
  }
  return true;
}

// Units in clumps (many on one point, many at equal distances) and scattered
// ones, some far outside the world and some not finite.
NeighbourIndex randomIndex(std::uint32_t seed, std::size_t count)
{
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> coordinate(-50.0f, 1250.0f);
  std::uniform_int_distribution<int> kind(0, 19);
  NeighbourIndex index;
  Vector2D clump(600, 350);
  for (std::size_t i = 0; i < count; ++i)
  {
    Vector2D p(coordinate(random), coordinate(random) * 0.6f);
    switch (kind(random))
    {
    case 0:
    case 1:
    case 2:
      p = clump; // stacked
      break;
    case 3:
      p = clump + Vector2D(10.0f * static_cast<float>(i % 4), 0.0f); // equal distances
      break;
    case 4:
      p = Vector2D(1.0e7f, -3.0e6f);
      break;
    case 5:
      if (i % 3 == 0)
        p = Vector2D(std::numeric_limits<float>::quiet_NaN(), 10.0f);
      else if (i % 3 == 1)
        p = Vector2D(std::numeric_limits<float>::infinity(), 10.0f);
      break;
    default:
      break;
    }
    index.add(static_cast<UnitID>(7 + 3 * i), p, Vector2D(coordinate(random) - 600.0f, 0.0f));
  }
  return index;
}
} // namespace

// The grid's answer is the plain scan's, bit for bit and in the same order,
// on every instruction-set level this processor runs (the wide one has
// loops of its own): the reference step scans, the optimised one asks the
// grid.
TEST(NeighbourIndex, TheGridFindsWhatTheScanFinds)
{
  const float reaches[] = {0.5f, 20.0f, 64.0f, 300.0f, 5000.0f, 2.0e6f};
  for (std::uint32_t seed = 1; seed <= 6; ++seed)
    for (SimdLevel level : availableSimdLevels())
    {
      SCOPED_TRACE(simdLevelName(level));
      NeighbourIndex index = randomIndex(seed, 400);
      for (float reach : reaches)
      {
        index.buildGrid(reach, level);
        const float reachSquared = reach * reach;
        NeighbourList scanned, found;
        for (std::size_t i = 0; i < 400; i += 3)
        {
          std::mt19937 random(seed * 1000 + static_cast<std::uint32_t>(i));
          std::uniform_real_distribution<float> coordinate(-100.0f, 1300.0f);
          const Vector2D p = i % 2 == 0 ? Vector2D(600, 350) : Vector2D(coordinate(random), coordinate(random));
          const UnitID self = static_cast<UnitID>(7 + 3 * i);
          index.scan(p, self, reachSquared, scanned);
          // Each query hinted with the last one's cap: a hint from another
          // point, as a step's hints are after the units changed.
          index.query(p, self, reachSquared, found, found.capDistance);
          ASSERT_TRUE(sameBits(scanned, found)) << "seed " << seed << " reach " << reach << " at " << p.x << "," << p.y
                                                << "\nscan: " << describe(scanned) << "\ngrid: " << describe(found);
          EXPECT_LE(scanned.items.size(), MAX_NEIGHBOURS);
          for (const Neighbour& n : scanned.items)
            EXPECT_NE(n.id, self);
        }
      }
    }
}

// Layouts where the grid's shortcuts meet their edges: many units at equal
// distances (a lattice, rings, stacks), units on the cells' borders and at
// exactly the reach, a dense square whose middle is empty (the look within a
// nearer circle finds too few there and must look at the whole reach), and
// ids that do not follow the order the units are added in. Every unit asks,
// and so do points between them; the grid must answer as the scan does.
TEST(NeighbourIndex, TheGridFindsWhatTheScanFindsInEdgeLayouts)
{
  struct Layout
  {
    const char* name;
    float reach;
    std::vector<Vector2D> positions;
  };
  std::vector<Layout> layouts;
  {
    Layout lattice{"lattice 4 px apart", 60.0f, {}};
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        lattice.positions.push_back(Vector2D(100.0f + 4.0f * x, 200.0f + 4.0f * y));
    layouts.push_back(lattice);
    Layout cellBorders{"on the borders of quarter-reach cells", 20.0f, {}};
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 30; ++x)
        cellBorders.positions.push_back(Vector2D(5.0f * x, 5.0f * y));
    layouts.push_back(cellBorders);
  }
  {
    Layout rings{"rings at exactly the reach and within", 30.0f, {}};
    const Vector2D centre(500, 300);
    rings.positions.push_back(centre);
    for (int k = 0; k < 4; ++k)
    {
      const Vector2D offsets[] = {{30, 0}, {-30, 0}, {0, 30}, {0, -30}, {18, 24}, {-18, 24}, {24, -18}, {-24, -18}};
      for (const Vector2D& o : offsets)
        rings.positions.push_back(centre + o);
      const Vector2D nearer[] = {{6, 8}, {-6, 8}, {8, -6}, {-8, -6}, {10, 0}, {0, -10}};
      for (const Vector2D& o : nearer)
        rings.positions.push_back(centre + o);
    }
    layouts.push_back(rings);
  }
  {
    Layout stacks{"stacks of 40 on a few points", 25.0f, {}};
    const Vector2D points[] = {{300, 300}, {310, 300}, {300, 312}, {340, 300}, {301, 301}};
    for (const Vector2D& point : points)
      for (int k = 0; k < 40; ++k)
        stacks.positions.push_back(point);
    layouts.push_back(stacks);
  }
  {
    Layout hollow{"a dense square with an empty middle", 40.0f, {}};
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(0.0f, 80.0f);
    while (hollow.positions.size() < 1500)
    {
      const Vector2D p(400.0f + coordinate(random), 400.0f + coordinate(random));
      const Vector2D middle(440, 440);
      if ((p - middle).length() > 25.0f)
        hollow.positions.push_back(p);
    }
    hollow.positions.push_back(Vector2D(440, 440));
    layouts.push_back(hollow);
  }
  {
    Layout uneven{"a dense clump in a sparse field", 60.0f, {}};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> field(0.0f, 1200.0f);
    std::normal_distribution<float> clump(0.0f, 6.0f);
    for (int k = 0; k < 600; ++k)
      uneven.positions.push_back(Vector2D(field(random), field(random) * 0.6f));
    for (int k = 0; k < 900; ++k)
      uneven.positions.push_back(Vector2D(600.0f + clump(random), 350.0f + clump(random)));
    layouts.push_back(uneven);
  }

  for (std::size_t l = 0; l < layouts.size(); ++l)
    for (SimdLevel level : availableSimdLevels())
    {
      SCOPED_TRACE(simdLevelName(level));
      const Layout& layout = layouts[l];
      // Ids shuffled: a cell's units are not in id order. Every other layout
      // has ids of 2^28 and more, which the id order cannot pack with places.
      std::vector<UnitID> ids(layout.positions.size());
      for (std::size_t i = 0; i < ids.size(); ++i)
        ids[i] = static_cast<UnitID>((l % 2 == 0 ? 1000u : 0xE0000000u) + 7 * i);
      std::shuffle(ids.begin(), ids.end(), std::mt19937(3));
      NeighbourIndex index;
      for (std::size_t i = 0; i < ids.size(); ++i)
        index.add(ids[i], layout.positions[i], Vector2D(static_cast<float>(i % 7), static_cast<float>(i % 5)));
      index.buildGrid(layout.reach, level);
      ASSERT_TRUE(index.hasGrid()) << layout.name;
      const float reachSquared = layout.reach * layout.reach;
      NeighbourList scanned, found;
      for (std::size_t i = 0; i < ids.size(); ++i)
      {
        const Vector2D between = layout.positions[i] + Vector2D(1.5f, -0.75f);
        for (const Vector2D& p : {layout.positions[i], between})
        {
          const UnitID self = p == layout.positions[i] ? ids[i] : INVALID_UNIT_ID;
          index.scan(p, self, reachSquared, scanned);
          // No hint; the squared distance of the farthest kept (the tightest
          // that holds them all), a quarter of it (too few within: the query
          // must look further), and past the reach.
          float farthest = 0.0f;
          for (const Neighbour& n : scanned.items)
            farthest = std::max(farthest, n.distanceSquared);
          for (float hint : {0.0f, farthest, farthest * 0.25f, reachSquared * 4.0f})
          {
            index.query(p, self, reachSquared, found, hint);
            ASSERT_TRUE(sameBits(scanned, found)) << layout.name << " at " << p.x << "," << p.y << " hint " << hint
                                                  << "\nscan: " << describe(scanned) << "\ngrid: " << describe(found);
            EXPECT_EQ(found.capDistance, scanned.items.size() == MAX_NEIGHBOURS ? farthest : 0.0f) << layout.name;
          }
        }
      }
    }
}

// More units in reach than the cap: the nearest are kept, ties by the lower
// id, and the list is in id order.
TEST(NeighbourIndex, TheCapKeepsTheNearestThenTheLowerIds)
{
  for (SimdLevel level : availableSimdLevels())
  {
    SCOPED_TRACE(simdLevelName(level));
    NeighbourIndex index;
    // 40 units on one point 5 px away (ids 100..139), then 10 nearer ones with
    // high ids.
    for (UnitID id = 139; id >= 100; --id)
      index.add(id, Vector2D(105, 100), Vector2D());
    for (UnitID id = 500; id < 510; ++id)
      index.add(id, Vector2D(101, 100), Vector2D());
    index.add(1, Vector2D(100, 100), Vector2D()); // the one that looks
    index.buildGrid(30.0f, level);
    NeighbourList list;
    index.query(Vector2D(100, 100), 1, 900.0f, list);
    ASSERT_EQ(list.items.size(), MAX_NEIGHBOURS);
    std::vector<UnitID> expected;
    for (UnitID id = 100; id < 100 + MAX_NEIGHBOURS - 10; ++id)
      expected.push_back(id);
    for (UnitID id = 500; id < 510; ++id)
      expected.push_back(id);
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(list.items[i].id, expected[i]) << i;
  }
}

namespace
{
UnitLobes lobesOf(const ConstantSet& constants, const UnitView& unit, const NeighbourIndex& index)
{
  const NeighbourStage stage = NeighbourStage::of(constants);
  NeighbourList list;
  index.scan(unit.position, unit.id, stage.reachSquared, list);
  UnitLobes lobes;
  stage.shape(unit, list, lobes);
  return lobes;
}

float dangerAt(const UnitLobes& l, const Vector2D& d)
{
  return lobeShare(l.dangerX.data(), l.dangerY.data(), l.dangerW.data(), l.dangerB.data(), 0, l.dangerW.size(), d);
}
float interestAt(const UnitLobes& l, const Vector2D& d)
{
  return lobeShare(l.interestX.data(), l.interestY.data(), l.interestW.data(), l.interestB.data(), 0,
                   l.interestW.size(), d);
}
} // namespace

TEST(NeighbourBehaviors, OffAtZeroOnlyTheOnesGivenActAndTheReachIsTheLargest)
{
  const struct
  {
    const char* name;
    float separation, neighbour, alignment, cohesion;
    unsigned int on;
    float reach;
  } cases[] = {
      {"all zero", 0, 0, 0, 0, 0, 0},
      {"weights without a distance", 0, 0, 1, 1, 0, 0},
      {"a distance without weights", 0, 50, 0, 0, 0, 0},
      {"negative distances", -5, -5, 1, 1, 0, 0},
      {"NaN distances", NAN, NAN, 1, 1, 0, 0},
      {"separation", 20, 0, 0, 0, 1, 20},
      {"alignment", 0, 50, 0.5f, 0, 1, 50},
      {"all three", 30, 50, 0.5f, 0.5f, 3, 50},
      {"separation reaches further", 80, 50, 0.5f, 0, 2, 80},
  };
  for (const auto& c : cases)
  {
    ConstantSet constants;
    constants.separationDistance = c.separation;
    constants.neighbourDistance = c.neighbour;
    constants.alignmentWeight = c.alignment;
    constants.cohesionWeight = c.cohesion;
    const NeighbourStage stage = NeighbourStage::of(constants);
    EXPECT_EQ(stage.onCount, c.on) << c.name;
    EXPECT_EQ(stage.active(), c.on != 0) << c.name;
    if (c.on != 0)
    {
      EXPECT_EQ(stage.reach, c.reach) << c.name;
    }
  }
}

TEST(NeighbourBehaviors, SeparationPointsDangerAtANeighbourAndInterestAway)
{
  ConstantSet constants;
  constants.separationDistance = 20.0f;
  NeighbourIndex index;
  index.add(1, Vector2D(100, 100), Vector2D());
  index.add(2, Vector2D(110, 100), Vector2D()); // 10 px to the right: weight 0.5
  index.add(3, Vector2D(100, 125), Vector2D()); // beyond the distance
  const UnitLobes lobes = lobesOf(constants, UnitView{Vector2D(100, 100), Vector2D(), 1}, index);
  EXPECT_FLOAT_EQ(dangerAt(lobes, Vector2D(1, 0)), 0.5f);
  EXPECT_EQ(dangerAt(lobes, Vector2D(-1, 0)), 0.0f);
  EXPECT_FLOAT_EQ(interestAt(lobes, Vector2D(-1, 0)), 0.5f);
  EXPECT_EQ(interestAt(lobes, Vector2D(0, 1)), 0.0f);
}

// A unit farther than its own radius covers a cone: directions that would
// miss its disc get no danger.
TEST(NeighbourBehaviors, SeparationDangerCoversTheConeOfTheNeighboursDisc)
{
  ConstantSet constants;
  constants.separationDistance = 40.0f;
  NeighbourIndex index;
  index.add(1, Vector2D(100, 100), Vector2D());
  index.add(2, Vector2D(120, 100), Vector2D()); // 20 px right: the disc spans 30 degrees either side
  const UnitLobes lobes = lobesOf(constants, UnitView{Vector2D(100, 100), Vector2D(), 1}, index);
  const float degree = 3.14159265f / 180.0f;
  EXPECT_NEAR(dangerAt(lobes, Vector2D(1, 0)), 0.5f, 1e-6f);
  EXPECT_GT(dangerAt(lobes, Vector2D(std::cos(25 * degree), std::sin(25 * degree))), 0.0f);
  EXPECT_EQ(dangerAt(lobes, Vector2D(std::cos(35 * degree), std::sin(35 * degree))), 0.0f);
  EXPECT_EQ(dangerAt(lobes, Vector2D(0, 1)), 0.0f);
}

// Units on one point part in opposite directions fixed by their ids, the
// same whichever of the two asks first; a stack of five gets five different
// ways out.
TEST(NeighbourBehaviors, UnitsOnOnePointPartByTheirIds)
{
  for (UnitID a : {1u, 2u, 17u, 4000u})
    for (UnitID b : {3u, 5u, 4001u, 99999u})
    {
      const Vector2D ab = SeparationBehavior::coincidentAxis(a, b);
      const Vector2D ba = SeparationBehavior::coincidentAxis(b, a);
      EXPECT_EQ(ab.x, -ba.x);
      EXPECT_EQ(ab.y, -ba.y);
      EXPECT_NEAR(ab.length(), 1.0f, 1e-6f);
    }
  ConstantSet constants;
  constants.separationDistance = 20.0f;
  NeighbourIndex index;
  for (UnitID id = 1; id <= 5; ++id)
    index.add(id, Vector2D(300, 300), Vector2D());
  std::vector<Vector2D> bestWayOut;
  for (UnitID id = 1; id <= 5; ++id)
  {
    const UnitLobes lobes = lobesOf(constants, UnitView{Vector2D(300, 300), Vector2D(), id}, index);
    ASSERT_EQ(lobes.interestW.size(), 4u);
    EXPECT_TRUE(lobes.dangerW.empty()) << "a unit on the same point lies in no direction";
    std::size_t best = 0;
    for (std::size_t k = 0; k < 4; ++k)
      if (lobes.interestW[k] > lobes.interestW[best])
        best = k;
    bestWayOut.push_back(Vector2D(lobes.interestX[best], lobes.interestY[best]));
  }
  for (std::size_t i = 0; i < 5; ++i)
    for (std::size_t j = i + 1; j < 5; ++j)
      EXPECT_FALSE(bestWayOut[i] == bestWayOut[j]) << i << " and " << j;
}

TEST(NeighbourBehaviors, AlignmentFollowsTheMeanHeadingAndCohesionTheCentre)
{
  ConstantSet constants;
  constants.neighbourDistance = 50.0f;
  constants.alignmentWeight = 0.5f;
  constants.cohesionWeight = 0.25f;
  NeighbourIndex index;
  index.add(1, Vector2D(100, 100), Vector2D(-30, 0));
  index.add(2, Vector2D(100, 140), Vector2D(0, 10));    // heading down
  index.add(3, Vector2D(100, 130), Vector2D(0, 200));   // heading down, faster: counts the same
  index.add(4, Vector2D(100, 120), Vector2D());         // at rest: no heading, but in the centre
  index.add(5, Vector2D(400, 100), Vector2D(100, 0));   // out of reach
  const UnitLobes lobes = lobesOf(constants, UnitView{Vector2D(100, 100), Vector2D(-30, 0), 1}, index);
  ASSERT_EQ(lobes.shareCount, 2u);
  ASSERT_EQ(lobes.interestW.size(), 2u);
  EXPECT_TRUE(lobes.dangerW.empty());
  // Alignment: straight down, weight 0.5; cohesion: towards (100, 130), down too.
  EXPECT_EQ(lobes.interestX[0], 0.0f);
  EXPECT_EQ(lobes.interestY[0], 1.0f);
  EXPECT_EQ(lobes.interestW[0], 0.5f);
  EXPECT_EQ(lobes.interestX[1], 0.0f);
  EXPECT_EQ(lobes.interestY[1], 1.0f);
  EXPECT_EQ(lobes.interestW[1], 0.25f);
}

namespace
{
// The separation's lobes as the one-neighbour-at-a-time formula gives them.
UnitLobes separationOneAtATime(const UnitView& unit, const NeighbourList& list, float distance)
{
  UnitLobes lobes;
  for (const Neighbour& n : list.items)
  {
    if (!(n.distanceSquared < distance * distance))
      continue;
    const float r = std::sqrt(n.distanceSquared);
    if (!(r > 0.0f))
    {
      lobes.addInterest(SeparationBehavior::coincidentAxis(unit.id, n.id), 1.0f);
      continue;
    }
    const Vector2D axis(n.dx / r, n.dy / r);
    const float weight = 1.0f - r / distance;
    float edge = 0.0f;
    if (r > UNIT_RADIUS)
    {
      const float sine = UNIT_RADIUS / r;
      edge = std::sqrt(1.0f - sine * sine);
    }
    const float steep = weight / (1.0f - edge);
    lobes.addDanger(axis, steep, edge > 0.0f ? -(steep * edge) : 0.0f);
    lobes.addInterest(axis * -1.0f, weight);
  }
  return lobes;
}

// The alignment's lobe, one heading at a time.
UnitLobes alignmentOneAtATime(const NeighbourList& list, float distance, float weight)
{
  UnitLobes lobes;
  Vector2D sum;
  bool any = false;
  for (const Neighbour& n : list.items)
  {
    const Vector2D velocity(n.vx, n.vy);
    if (!(n.distanceSquared <= distance * distance) || !(velocity.length() > 0.0f))
      continue;
    sum += velocity.normalized();
    any = true;
  }
  if (any && sum.length() > 0.0f)
    lobes.addInterest(sum.normalized(), weight);
  return lobes;
}

bool sameColumn(const LobeColumn& a, const LobeColumn& b)
{
  // An empty column may have no storage at all (memcmp must not see null).
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

bool sameLobes(const UnitLobes& a, const UnitLobes& b)
{
  return sameColumn(a.dangerX, b.dangerX) && sameColumn(a.dangerY, b.dangerY) && sameColumn(a.dangerW, b.dangerW) &&
         sameColumn(a.dangerB, b.dangerB) && sameColumn(a.interestX, b.interestX) &&
         sameColumn(a.interestY, b.interestY) && sameColumn(a.interestW, b.interestW) &&
         sameColumn(a.interestB, b.interestB);
}
} // namespace

// The behaviours work their neighbours out a few at a time in lanes; the
// lobes must be the one-at-a-time formulas' bits, in the same order, for
// lists longer than a gathered block, with neighbours on the unit's point
// among the others, inside its disc, at exactly the distance, too near for
// the distance to show, and not finite.
TEST(NeighbourBehaviors, LanesGiveTheOneAtATimeLobes)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Offset
  {
    float dx, dy, vx, vy;
  };
  const struct
  {
    const char* name;
    std::vector<Offset> offsets;
  } cases[] = {
      {"none near", {{25, 0, 1, 0}, {0, -40, 0, 0}}},
      {"one", {{12, 5, 3, 4}}},
      {"inside the disc and on its edge", {{3, 4, 0, 0}, {10, 0, 1, 1}, {6, 8, -1, 0}, {0, 9.5f, 0, 2}}},
      {"at exactly the distance", {{20, 0, 1, 0}, {12, 16, 0, 1}, {19.99f, 0, 0, 0}}},
      {"on the point, among others", {{5, 5, 1, 0}, {0, 0, 0, 1}, {-7, 2, 2, 2}, {0, 0, 0, 0}, {1, 1, 1, 1}}},
      {"too near to show", {{1e-30f, 0, 1e-30f, 0}, {-1e-25f, 1e-25f, 0, 1e-25f}, {4, 4, 1, 0}}},
      {"not finite", {{nan, 1, nan, 1}, {1, 1, 1, nan}, {3, 0, 1e30f, 1e30f}}},
  };
  std::vector<std::pair<const char*, std::vector<Offset>>> all;
  for (const auto& c : cases)
    all.emplace_back(c.name, c.offsets);
  {
    // Longer than a gathered block: 37, one on the point at the 21st.
    std::vector<Offset> many;
    for (int k = 0; k < 37; ++k)
    {
      const float angle = 0.37f * static_cast<float>(k);
      const float r = k == 20 ? 0.0f : 2.0f + 0.5f * static_cast<float>(k);
      many.push_back(Offset{r * std::cos(angle), r * std::sin(angle), std::sin(angle) * k, 1.0f});
    }
    all.emplace_back("37 neighbours", many);
  }
  for (const auto& entry : all)
  {
    NeighbourList list;
    UnitID id = 2;
    for (const Offset& o : entry.second)
      list.items.push_back(Neighbour{id++, o.dx, o.dy, o.dx * o.dx + o.dy * o.dy, o.vx, o.vy});
    const UnitView unit{Vector2D(100, 100), Vector2D(1, 0), 1};
    for (float distance : {20.0f, 35.0f})
    {
      ConstantSet constants;
      constants.separationDistance = distance;
      constants.neighbourDistance = distance;
      constants.alignmentWeight = 0.5f;
      UnitLobes separation;
      SeparationBehavior().shape(unit, list, constants, separation);
      EXPECT_TRUE(sameLobes(separation, separationOneAtATime(unit, list, distance)))
          << entry.first << ", separation " << distance;
      UnitLobes alignment;
      AlignmentBehavior().shape(unit, list, constants, alignment);
      EXPECT_TRUE(sameLobes(alignment, alignmentOneAtATime(list, distance, 0.5f)))
          << entry.first << ", alignment " << distance;
    }
  }
}
