#pragma once
// The system's Windows Media Format runtime (wmvcore.dll, loaded at run
// time) behind our runtime's interfaces, for the WMCreate* functions to hand
// out where it can do the WMA blocks' work.
#include <string>

#include "platform/WindowsMedia.h"

namespace system_wm {

// Whether the system's runtime can serve the WMA blocks: the library loads
// with its four creation functions, they make a reader, a writer and a file
// sink, and the profile manager's codec list offers a WMA version 2 format
// that a profile and the writer take. False with what failed (each side's
// call and its HRESULT) in *problem. Writes no file.
bool CanServe(std::string* problem);

// The creation functions over the system's; "not registered" where the
// library or the function is missing.
HRESULT CreateSyncReader(IUnknown* certificate, DWORD rights, IWMSyncReader** reader);
HRESULT CreateProfileManager(IWMProfileManager** manager);
HRESULT CreateWriter(IUnknown* reserved, IWMWriter** writer);
HRESULT CreateWriterFileSink(IWMWriterFileSink** sink);

} // namespace system_wm
