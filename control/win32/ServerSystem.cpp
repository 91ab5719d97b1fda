#include "control/ServerSystem.h"

#include "control/win32/ServerModuleWin32.h"

// The system's, read from the library embedded in the module, so a script
// host can walk it (to the event interface it connects to) with the
// system's own interface.
HRESULT ServerTypeInfo(REFGUID guid, ITypeInfo** info) {
    return win32::EmbeddedTypeInfo(&guid, reinterpret_cast<void**>(info));
}

// A container hands the system's device context: icon 2 of the module goes
// onto it.
bool DrawServerFace(HDC drawOn, LONG x, LONG y) { return win32::DrawModuleIcon(drawOn, x, y); }

// The short form, which holds no blanks.
std::string ServerModuleName() { return win32::ModuleShortPath(); }

// The embedded type library (and through it the interfaces) goes into the
// system's registry too.
HRESULT RegisterServerExtras() { return win32::RegisterEmbeddedTypeLibrary(); }

HRESULT UnregisterServerExtras() { return win32::UnregisterEmbeddedTypeLibrary(); }
