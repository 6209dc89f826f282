#include "hud/InspectorPanel.h"

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Game.h"
#include "config/ConstantTable.h"
#include "steering/DecisionCapture.h"
#include "steering/DirectionSet.h"
#include "steering/InterestContextBehavior.h"
#include "steering/NeighbourBehaviors.h"
#include "steering/ObstacleContextBehavior.h"
#include "steering/SteeringSettings.h"
#include "world/World.h"
#include "units/ComponentManager.h"
#include "units/UnitManager.h"

namespace
{
constexpr int FONT_SIZE = 11; // the HUD's
constexpr float LINE_HEIGHT = 14.0f;
constexpr float SELECTION_RING_RADIUS = 22.0f;
// The acceleration arrow reaches the chart's rim at this many times the
// unit's acceleration limit (the decision asks for up to about 3 times it).
constexpr float ARROW_FULL_SCALE = 3.0f;
// The remembered share of the maps (grey) and the direction refined
// between slots (light blue).
ALLEGRO_COLOR rememberedColour() { return al_map_rgb(185, 185, 185); }
ALLEGRO_COLOR refinedColour() { return al_map_rgb(120, 160, 255); }

float clamp01(float v)
{
  // NaN shows as 0.
  return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

void drawArrow(float x0, float y0, float x1, float y1, ALLEGRO_COLOR color, float thickness)
{
  al_draw_line(x0, y0, x1, y1, color, thickness);
  const float dx = x1 - x0;
  const float dy = y1 - y0;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (len < 1.0f)
    return;
  const float ux = dx / len;
  const float uy = dy / len;
  const float head = std::min(10.0f, len * 0.5f);
  al_draw_filled_triangle(x1, y1, x1 - ux * head - uy * head * 0.5f, y1 - uy * head + ux * head * 0.5f,
                          x1 - ux * head + uy * head * 0.5f, y1 - uy * head - ux * head * 0.5f, color);
}
} // namespace

InspectorPanel::InspectorPanel(const std::string& fontPath) : mFont(nullptr)
{
  if (al_is_ttf_addon_initialized())
    mFont = al_load_ttf_font(fontPath.c_str(), FONT_SIZE, 0);
}

InspectorPanel::~InspectorPanel()
{
  if (mFont != nullptr)
    al_destroy_font(mFont);
}

void InspectorPanel::draw(const Game& game) const
{
  if (game.isPaused())
    drawPausedMarker();
  if (game.getSelectedUnit() != INVALID_UNIT_ID)
    drawPanel(game);
}

void InspectorPanel::drawPausedMarker() const
{
  const float cx = static_cast<float>(DISPLAY_WIDTH) * 0.5f;
  al_draw_filled_rectangle(cx - 50.0f, 6.0f, cx + 50.0f, 28.0f, al_map_rgba(0, 0, 0, 190));
  al_draw_rectangle(cx - 50.0f, 6.0f, cx + 50.0f, 28.0f, al_map_rgb(255, 210, 0), 2.0f);
  if (mFont != nullptr)
    al_draw_text(mFont, al_map_rgb(255, 210, 0), cx, 10.0f, ALLEGRO_ALIGN_CENTRE, "PAUSED");
}

void InspectorPanel::drawPanel(const Game& game) const
{
  const DecisionCapture* capture = game.getInspection();
  const Unit* unit = game.getUnitManager()->getUnit(game.getSelectedUnit());
  if (capture == nullptr || unit == nullptr)
    return;
  const ComponentManager* components = game.getComponentManager();
  const PositionComponent* position = components->getPositionComponent(unit->getPositionComponentID());
  const PhysicsComponent* physics = components->getPhysicsComponent(unit->getPhysicsComponentID());
  const ALLEGRO_COLOR yellow = al_map_rgb(255, 210, 0);
  const ALLEGRO_COLOR white = al_map_rgb(255, 255, 255);

  // The ring around the unit, where it is drawn.
  if (position != nullptr)
    al_draw_circle(position->getPosition().x, position->getPosition().y, SELECTION_RING_RADIUS, yellow, 2.0f);

  // A line more for each neighbour behaviour's share and each optional
  // constant in use.
  const ConstantSet& constantsNow = game.getWorld()->getSteeringSettings()->constants();
  float extraLines = capture->valid ? static_cast<float>(capture->shares.size()) : 0.0f;
  // And one each for the remembered share and the refined direction.
  extraLines += capture->valid && !capture->rememberedDanger.empty() ? 1.0f : 0.0f;
  extraLines += capture->valid && capture->refined ? 1.0f : 0.0f;
  for (const ConstantEntry& entry : CONSTANT_TABLE)
    extraLines += entry.isOptional() && !isLeftOut(entry, constantsNow) ? 1.0f : 0.0f;
  const float height = HEIGHT + LINE_HEIGHT * extraLines;
  al_draw_filled_rectangle(mLeft, mTop, mLeft + WIDTH, mTop + height, al_map_rgba(0, 0, 0, 200));
  al_draw_rectangle(mLeft, mTop, mLeft + WIDTH, mTop + height, yellow, 1.0f);

  const float cx = mLeft + WIDTH * 0.5f;
  const float cy = mTop + 16.0f + CHART_RADIUS;
  const float r = CHART_RADIUS;
  al_draw_circle(cx, cy, r, al_map_rgb(110, 110, 110), 1.0f);

  float y = cy + r + 16.0f;
  auto line = [&](const char* text, ALLEGRO_COLOR color) {
    if (mFont != nullptr)
      al_draw_text(mFont, color, mLeft + 8.0f, y, 0, text);
    y += LINE_HEIGHT;
  };
  char text[128];
  const float speed = physics != nullptr ? physics->getData().vel.length() : 0.0f;
  std::snprintf(text, sizeof(text), "Unit %u   speed %.1f px/s", static_cast<unsigned>(unit->getID()),
                static_cast<double>(speed));
  line(text, white);

  if (!capture->valid)
  {
    line("no decision yet", white);
  }
  else
  {
    const unsigned int n = capture->count;
    // The tolerance ring: a danger bar beyond it masks its slot.
    al_draw_circle(cx, cy, r * clamp01(capture->tolerance), al_map_rgb(255, 140, 0), 1.5f);
    for (unsigned int i = 0; i < n && i < gNumDirections; ++i)
    {
      const Vector2D d = gDirections[i];
      // Danger and interest side by side along the slot's direction.
      const float px = -d.y * 2.0f;
      const float py = d.x * 2.0f;
      const float dl = r * clamp01(capture->danger[i]);
      const float il = r * clamp01(capture->interest[i]);
      al_draw_line(cx + px, cy + py, cx + px + d.x * dl, cy + py + d.y * dl, al_map_rgb(230, 40, 40), 3.0f);
      al_draw_line(cx - px, cy - py, cx - px + d.x * il, cy - py + d.y * il, al_map_rgb(40, 220, 40), 3.0f);
      // The neighbour behaviours' shares, each in its colour, at the outer
      // end of the bars they add to (the map sums the shares last); with
      // the map memory on, this frame's part counts (1 - MAP_MEMORY) of the
      // map and the remembered share lies at the bars' inner end.
      const float fresh = 1.0f - capture->memory;
      float dangerEnd = capture->danger[i];
      float interestEnd = capture->interest[i];
      for (auto share = capture->shares.rbegin(); share != capture->shares.rend(); ++share)
      {
        const Color c = neighbourBehaviors()[share->behavior]->color();
        const ALLEGRO_COLOR colour = al_map_rgb(c.r, c.g, c.b);
        const float dangerPart = share->danger[i] * fresh;
        const float interestPart = share->interest[i] * fresh;
        const float d0 = r * clamp01(dangerEnd - dangerPart);
        const float d1 = r * clamp01(dangerEnd);
        if (d1 > d0)
          al_draw_line(cx + px + d.x * d0, cy + py + d.y * d0, cx + px + d.x * d1, cy + py + d.y * d1, colour, 3.0f);
        const float i0 = r * clamp01(interestEnd - interestPart);
        const float i1 = r * clamp01(interestEnd);
        if (i1 > i0)
          al_draw_line(cx - px + d.x * i0, cy - py + d.y * i0, cx - px + d.x * i1, cy - py + d.y * i1, colour, 3.0f);
        dangerEnd -= dangerPart;
        interestEnd -= interestPart;
      }
      if (i < capture->rememberedDanger.size())
      {
        const float d1 = r * clamp01(std::min(capture->rememberedDanger[i], capture->danger[i]));
        if (d1 > 0.0f)
          al_draw_line(cx + px, cy + py, cx + px + d.x * d1, cy + py + d.y * d1, rememberedColour(), 3.0f);
        // A masked slot's interest bar is empty: its remembered share is
        // not drawn either.
        const float i1 = r * clamp01(std::min(capture->rememberedInterest[i], capture->interest[i]));
        if (i1 > 0.0f)
          al_draw_line(cx - px, cy - py, cx - px + d.x * i1, cy - py + d.y * i1, rememberedColour(), 3.0f);
      }
      if (capture->masked[i])
      {
        // A masked slot: a red cross just outside the rim.
        const float mx = cx + d.x * (r + 8.0f);
        const float my = cy + d.y * (r + 8.0f);
        al_draw_line(mx - 4.0f, my - 4.0f, mx + 4.0f, my + 4.0f, al_map_rgb(255, 60, 60), 2.0f);
        al_draw_line(mx - 4.0f, my + 4.0f, mx + 4.0f, my - 4.0f, al_map_rgb(255, 60, 60), 2.0f);
      }
    }
    if (capture->chosen >= 0 && static_cast<unsigned int>(capture->chosen) < gNumDirections)
    {
      const Vector2D d = gDirections[static_cast<unsigned int>(capture->chosen)];
      al_draw_line(cx, cy, cx + d.x * r, cy + d.y * r, yellow, 1.0f);
      al_draw_filled_circle(cx + d.x * (r + 8.0f), cy + d.y * (r + 8.0f), 4.0f, yellow);
      if (capture->refined)
      {
        // The direction between slots the blend started from.
        const Vector2D e = capture->direction;
        al_draw_line(cx, cy, cx + e.x * r, cy + e.y * r, refinedColour(), 1.5f);
        al_draw_circle(cx + e.x * (r + 8.0f), cy + e.y * (r + 8.0f), 5.0f, refinedColour(), 1.5f);
      }
    }
    // The blended acceleration (white), or the braking one (orange).
    const float limit = capture->data.maxAcc > 0.0f ? capture->data.maxAcc * ARROW_FULL_SCALE : 1.0f;
    const float len = capture->acceleration.length();
    const float scale = len > 0.0f ? r * std::min(len / limit, 1.0f) / len : 0.0f;
    const bool braking = capture->chosen < 0;
    const ALLEGRO_COLOR arrow = braking ? al_map_rgb(255, 140, 0) : white;
    drawArrow(cx, cy, cx + capture->acceleration.x * scale, cy + capture->acceleration.y * scale, arrow, 2.0f);
    if (braking && mFont != nullptr)
      al_draw_text(mFont, arrow, cx, cy + 12.0f, ALLEGRO_ALIGN_CENTRE, "BRAKING");

    if (braking)
      std::snprintf(text, sizeof(text), "braking: no slot has positive interest");
    else
      std::snprintf(text, sizeof(text), "slot %d of %u: danger %.3f interest %.3f", capture->chosen, n,
                    static_cast<double>(capture->danger[static_cast<unsigned int>(capture->chosen)]),
                    static_cast<double>(capture->interest[static_cast<unsigned int>(capture->chosen)]));
    line(text, braking ? arrow : yellow);
    std::snprintf(text, sizeof(text), "masked slots: %u of %u", capture->maskedCount, n);
    line(text, white);
    const unsigned int chosenSlot = capture->chosen >= 0 ? static_cast<unsigned int>(capture->chosen) : 0u;
    if (!capture->rememberedDanger.empty())
    {
      std::snprintf(text, sizeof(text), "remembered danger %.3f interest %.3f",
                    static_cast<double>(chosenSlot < n ? capture->rememberedDanger[chosenSlot] : 0.0f),
                    static_cast<double>(chosenSlot < n ? capture->rememberedInterest[chosenSlot] : 0.0f));
      line(text, rememberedColour());
    }
    if (capture->refined && chosenSlot < gNumDirections)
    {
      // How far the refinement turned the slot's direction.
      const Vector2D& d = gDirections[chosenSlot];
      const Vector2D& e = capture->direction;
      const float turn = std::atan2(d.x * e.y - d.y * e.x, d.x * e.x + d.y * e.y) * 57.29578f;
      std::snprintf(text, sizeof(text), "refined %+.1f deg from the slot", static_cast<double>(turn));
      line(text, refinedColour());
    }
    // Each neighbour behaviour on, in its colour, with its share of the
    // chosen slot.
    for (const DecisionCapture::Share& share : capture->shares)
    {
      const NeighbourBehavior& behavior = *neighbourBehaviors()[share.behavior];
      const Color c = behavior.color();
      const unsigned int slot = capture->chosen >= 0 ? static_cast<unsigned int>(capture->chosen) : 0u;
      std::snprintf(text, sizeof(text), "%-10s danger %.3f interest %.3f", behavior.name(),
                    static_cast<double>(slot < share.danger.size() ? share.danger[slot] : 0.0f),
                    static_cast<double>(slot < share.interest.size() ? share.interest[slot] : 0.0f));
      line(text, al_map_rgb(c.r, c.g, c.b));
    }
  }

  // The constants as the steering uses them now, the two ranges first.
  const SteeringSettings& settings = *game.getWorld()->getSteeringSettings();
  const ObstacleContextBehavior* obstacle = settings.existingObstacle();
  ConstantSet inUse = settings.constants();
  inUse.obstacleMaxDistance = obstacle != nullptr ? obstacle->getMaxDistance() : 0.0f;
  inUse.interestMaxDistance = settings.interestRange();
  inUse.dangerTolerance = capture->tolerance;
  inUse.numberOfDirections = static_cast<std::int32_t>(settings.directions().count());
  inUse.unitsToSpawnOnClick = settings.constants().unitsToSpawnOnClick;
  for (const ConstantEntry* entry : constantsInOrder({&constantOf(&ConstantSet::obstacleMaxDistance),
                                                      &constantOf(&ConstantSet::interestMaxDistance)}))
  {
    // An optional constant that is off is left out, as the files leave it.
    if (isLeftOut(*entry, inUse))
      continue;
    if (entry->isInt())
      std::snprintf(text, sizeof(text), "%-23s %d", entry->name, static_cast<int>(inUse.*entry->intMember));
    else
      std::snprintf(text, sizeof(text), "%-23s %g", entry->name, static_cast<double>(inUse.*entry->floatMember));
    line(text, white);
  }
}
