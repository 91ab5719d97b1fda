#pragma once
// What only the Windows build of the server has: the module's own handle
// (recorded by DllMain), its short path for the registration, and the type
// library embedded in it as resource 1, loaded and registered by the
// system's automation library. Declared with plain types, so the COM code
// of ours and the system's headers never meet in one file.
#include <cstdint>
#include <string>

namespace win32 {

// The instance handle DllMain recorded; null before.
void* ModuleInstance();
// The module's file name in its short (8.3) form, which holds no blanks;
// the long name where the volume has no short names; empty when unknown.
std::string ModuleShortPath();

// Draws the control's face, icon 2 of the module, at (x, y) of a device
// context; false when the icon or the drawing failed.
bool DrawModuleIcon(void* deviceContext, int x, int y);

// RegisterTypeLib/UnRegisterTypeLib of the embedded library; their HRESULT.
int32_t RegisterEmbeddedTypeLibrary();
int32_t UnregisterEmbeddedTypeLibrary();
// The embedded library's ITypeInfo of the type `guid` (a GUID) names, as
// the system's interface (hand it to hosts; never call it as ours).
int32_t EmbeddedTypeInfo(const void* guid, void** info);

} // namespace win32
