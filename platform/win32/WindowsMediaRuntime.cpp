// The runtime's entry points on Windows. The system's own Windows Media
// runtime is not wired to our WMA blocks yet, so they answer as on a system
// without it: nothing to create, and CanDecodeWma/CanEncodeWma say false.
#include "platform/WindowsMedia.h"

namespace {

template <class T> HRESULT NoRuntime(T** made) {
    if (made)
        *made = nullptr;
    return kRuntimeNotRegistered;
}

} // namespace

HRESULT WMCreateSyncReader(IUnknown* /*certificate*/, DWORD /*rights*/, IWMSyncReader** reader) {
    return NoRuntime(reader);
}

HRESULT WMCreateProfileManager(IWMProfileManager** manager) { return NoRuntime(manager); }

HRESULT WMCreateWriter(IUnknown* /*reserved*/, IWMWriter** writer) { return NoRuntime(writer); }

HRESULT WMCreateWriterFileSink(IWMWriterFileSink** sink) { return NoRuntime(sink); }
