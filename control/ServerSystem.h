#pragma once
// What the server leaves to the system it runs on: the type information
// hosts get, how its face reaches a host's surface, what registering the
// server does besides writing the registry script, and what happens as the
// library is loaded. One implementation per system, in control/posix/ and
// control/win32/.
#include <string>

#include "platform/OleInterfaces.h"

// The type information of the type `guid` names, as hosts get it.
HRESULT ServerTypeInfo(REFGUID guid, ITypeInfo** info);
// Draws the control's face with its top left corner at (x, y).
bool DrawServerFace(HDC drawOn, LONG x, LONG y);
// The module's name as the registry should hold it; empty when unknown.
std::string ServerModuleName();
// After the script's keys are written, or before they are removed.
HRESULT RegisterServerExtras();
HRESULT UnregisterServerExtras();
