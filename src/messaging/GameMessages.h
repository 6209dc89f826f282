#pragma once

#include "messaging/GameMessage.h"
#include "units/Vector2D.h"

// The message catalogue. Each process() runs on the main thread during the
// game's message processing and reaches the world through gGame.

class PlayerMoveToMessage : public GameMessage
{
public:
  explicit PlayerMoveToMessage(const Vector2D& pos) : GameMessage(PLAYER_MOVETO_MESSAGE), mPos(pos) {}
  void process() override {}
  Vector2D mPos;
};

class ExitGameMessage : public GameMessage
{
public:
  ExitGameMessage() : GameMessage(EXIT_GAME_MESSAGE) {}
  void process() override;
};

// Places at mPos by the placement mode current when it is processed.
class CreateObjectMessage : public GameMessage
{
public:
  explicit CreateObjectMessage(const Vector2D& pos) : GameMessage(CREATE_OBJECT_MESSAGE), mPos(pos) {}
  void process() override;
  Vector2D mPos;
};

// Deletes every unit, one random unit at a time.
class DeleteAUnitMessage : public GameMessage
{
public:
  DeleteAUnitMessage() : GameMessage(DELETE_A_UNIT_MESSAGE) {}
  void process() override;
};

// Pushes reloaded steering constants into the steering code.
class RefreshAIValuesMessage : public GameMessage
{
public:
  RefreshAIValuesMessage() : GameMessage(REFRESH_AI_VALUES_MESSAGE) {}
  void process() override;
};

// Removes every unit, obstacle and point of interest.
class ResetGameMessage : public GameMessage
{
public:
  ResetGameMessage() : GameMessage(RESET_GAME_MESSAGE) {}
  void process() override;
};

// One class for the three ids 9, 10 and 11; process() reads mType.
class SwitchToPlacementModeMessage : public GameMessage
{
public:
  explicit SwitchToPlacementModeMessage(MessageType type) : GameMessage(type) {}
  void process() override;
};

// Erases at mPos by the delete mode.
class DeleteObjectMessage : public GameMessage
{
public:
  explicit DeleteObjectMessage(const Vector2D& pos) : GameMessage(DELETE_OBJECT_MESSAGE), mPos(pos) {}
  void process() override;
  Vector2D mPos;
};

class SetAIVisualizationMessage : public GameMessage
{
public:
  SetAIVisualizationMessage() : GameMessage(SET_AI_VISUALIZATION_MESSAGE) {}
  void process() override;
};

class SwitchToDeleteModeMessage : public GameMessage
{
public:
  SwitchToDeleteModeMessage() : GameMessage(SWITCH_TO_DELETE_MODE_MESSAGE) {}
  void process() override;
};

// Flips hold / click placement and rebinds the left mouse button.
class SwitchPlacementTypeMessage : public GameMessage
{
public:
  SwitchPlacementTypeMessage() : GameMessage(SWITCH_PLACEMENT_TYPE_MESSAGE) {}
  void process() override;
};

// Selects the unit nearest mPos within the unit erase radius for the
// inspector, or clears the selection when no unit is that near.
class InspectUnitMessage : public GameMessage
{
public:
  explicit InspectUnitMessage(const Vector2D& pos) : GameMessage(INSPECT_UNIT_MESSAGE), mPos(pos) {}
  void process() override;
  Vector2D mPos;
};

// Pauses the world, or resumes it.
class TogglePauseMessage : public GameMessage
{
public:
  TogglePauseMessage() : GameMessage(TOGGLE_PAUSE_MESSAGE) {}
  void process() override;
};

// While the world is paused: advances it by one update of 1/60 s in this
// frame. Does nothing while it runs.
class StepOnceMessage : public GameMessage
{
public:
  StepOnceMessage() : GameMessage(STEP_ONCE_MESSAGE) {}
  void process() override;
};

// Saves the session's recording after this frame's world update (F5).
class SaveRecordingMessage : public GameMessage
{
public:
  SaveRecordingMessage() : GameMessage(SAVE_RECORDING_MESSAGE) {}
  void process() override;
};

// Opens or closes the tuning panel (T).
class ToggleTuningPanelMessage : public GameMessage
{
public:
  ToggleTuningPanelMessage() : GameMessage(TOGGLE_TUNING_PANEL_MESSAGE) {}
  void process() override;
};

// Builds the message a binding names, or null for an unassigned type.
GameMessage* createMessageForType(int type, const Vector2D& mousePos);
