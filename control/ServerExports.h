#pragma once
// The entry points the library exports for hosts (found by name after
// loading it), declared for the parts of ours that link it directly.
#include <cstdint>

#include "control/Guids.h"

extern "C" {
HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
HRESULT DllCanUnloadNow();
HRESULT DllRegisterServer();
HRESULT DllUnregisterServer();
int DrelvoxPumpMessages(uint32_t timeoutMs);
void DrelvoxUseAudioDevice(const char* device);
}
