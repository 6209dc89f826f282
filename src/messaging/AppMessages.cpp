// process() of the messages that act on the game shell and the interaction
// modes, and the factory the input bindings use. The world messages
// (placing, erasing, resetting, refreshing constants) live in
// WorldMessages.cpp.
#include "app/Game.h"
#include "messaging/GameMessages.h"
#include "input/InputSystem.h"
#include "messaging/InteractionModes.h"

void ExitGameMessage::process()
{
  if (gGame != nullptr)
    gGame->setState(EXITING);
}

void SwitchToPlacementModeMessage::process()
{
  switch (mType)
  {
  case SWITCH_TO_OBSTACLE_PLACEMENT_MESSAGE:
    InteractionModes::sPlacementMode = OBSTACLE;
    break;
  case SWITCH_TO_INTEREST_PLACEMENT_MESSAGE:
    InteractionModes::sPlacementMode = INTEREST;
    break;
  case SWITCH_TO_UNIT_PLACEMENT_MESSAGE:
    InteractionModes::sPlacementMode = UNIT;
    break;
  default:
    break;
  }
}

void SetAIVisualizationMessage::process()
{
  if (gGame != nullptr)
    gGame->setShowAIVisualization(!gGame->getShowAIVisualization());
}

void SwitchToDeleteModeMessage::process()
{
  InteractionModes::sDeleteMode =
      static_cast<DeleteMode>((static_cast<int>(InteractionModes::sDeleteMode) + 1) % NUM_DELETE_MODES);
}

void SwitchPlacementTypeMessage::process()
{
  InteractionModes::sHoldPlacement = !InteractionModes::sHoldPlacement;
  // Hold placement fires every frame while the button is down, click
  // placement once per press; the left button's binding is the only thing
  // that differs between the two.
  InputSystem* input = gGame != nullptr ? gGame->getInputSystem() : nullptr;
  if (input != nullptr)
    input->bindLeftButtonForPlacement(InteractionModes::sHoldPlacement);
}

void InspectUnitMessage::process()
{
  if (gGame != nullptr)
    gGame->selectUnitNear(mPos);
}

void TogglePauseMessage::process()
{
  if (gGame != nullptr)
    gGame->setPaused(!gGame->isPaused());
}

void ToggleTuningPanelMessage::process()
{
  if (gGame != nullptr)
    gGame->toggleTuningPanel();
}

void StepOnceMessage::process()
{
  if (gGame != nullptr)
    gGame->requestSingleStep();
}

void SaveRecordingMessage::process()
{
  if (gGame != nullptr)
    gGame->requestRecordingSave();
}

GameMessage* createMessageForType(int type, const Vector2D& mousePos)
{
  switch (type)
  {
  case PLAYER_MOVETO_MESSAGE:
    return new PlayerMoveToMessage(mousePos);
  case EXIT_GAME_MESSAGE:
    return new ExitGameMessage();
  case CREATE_OBJECT_MESSAGE:
    return new CreateObjectMessage(mousePos);
  case DELETE_A_UNIT_MESSAGE:
    return new DeleteAUnitMessage();
  case REFRESH_AI_VALUES_MESSAGE:
    return new RefreshAIValuesMessage();
  case RESET_GAME_MESSAGE:
    return new ResetGameMessage();
  case SWITCH_TO_OBSTACLE_PLACEMENT_MESSAGE:
  case SWITCH_TO_INTEREST_PLACEMENT_MESSAGE:
  case SWITCH_TO_UNIT_PLACEMENT_MESSAGE:
    return new SwitchToPlacementModeMessage(static_cast<MessageType>(type));
  case DELETE_OBJECT_MESSAGE:
    return new DeleteObjectMessage(mousePos);
  case SET_AI_VISUALIZATION_MESSAGE:
    return new SetAIVisualizationMessage();
  case SWITCH_TO_DELETE_MODE_MESSAGE:
    return new SwitchToDeleteModeMessage();
  case SWITCH_PLACEMENT_TYPE_MESSAGE:
    return new SwitchPlacementTypeMessage();
  case INSPECT_UNIT_MESSAGE:
    return new InspectUnitMessage(mousePos);
  case TOGGLE_PAUSE_MESSAGE:
    return new TogglePauseMessage();
  case STEP_ONCE_MESSAGE:
    return new StepOnceMessage();
  case SAVE_RECORDING_MESSAGE:
    return new SaveRecordingMessage();
  case TOGGLE_TUNING_PANEL_MESSAGE:
    return new ToggleTuningPanelMessage();
  default:
    // 5 to 7, 19 to 23 and anything outside 0..25 name no message.
    return nullptr;
  }
}
