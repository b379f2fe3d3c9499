#include "gui/GUIManager.h"

GUIManager::GUIManager() = default;

// TODO: delete the top-level windows once windows can be added (GUI subsystem).
GUIManager::~GUIManager() = default;
