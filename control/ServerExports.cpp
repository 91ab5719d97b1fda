// The server's entry points, what a host finds by name after loading the
// library: the class object, the unload test, and self-registration into
// the user's registry.
#include "control/ServerExports.h"

#include "control/CVarnelleClassFactory.h"
#include "control/Registration.h"
#include "control/ServerModule.h"
#include "control/ServerSystem.h"
#include "platform/Messaging.h"
#include "platform/Registry.h"
#include "platform/WaveOut.h"

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_Varnelle)
        return CLASS_E_CLASSNOTAVAILABLE;
    CVarnelleClassFactory* factory = CVarnelleClassFactory::Make();
    if (!factory)
        return E_OUTOFMEMORY;
    const HRESULT result = factory->QueryInterface(iid, object);
    factory->Release();
    return result;
}

HRESULT DllCanUnloadNow() { return ModuleCanUnload() ? S_OK : S_FALSE; }

// Into the registry: the script's keys with the module's name, then what
// the system adds to them.
HRESULT DllRegisterServer() {
    const std::string module = ServerModuleName();
    if (module.empty())
        return E_FAIL; // the loader cannot say where we are
    const HRESULT written = RegisterServer(platform::Registry::DefaultPath(), module);
    return Failed(written) ? written : RegisterServerExtras();
}

HRESULT DllUnregisterServer() {
    const HRESULT removed = UnregisterServer(platform::Registry::DefaultPath());
    const HRESULT extras = UnregisterServerExtras();
    return Failed(removed) ? removed : extras;
}

// The host thread's message loop lives in this library with the rest of
// our platform layer: a host that holds a control pumps it through this, as
// it would pump the system's queue elsewhere. Handles what arrives within
// timeoutMs; returns 1 when anything was handled.
int DrelvoxPumpMessages(uint32_t timeoutMs) { return platform::WaitAndDispatch(timeoutMs) ? 1 : 0; }

// The process's sound output, as a host's audio settings choose it: "null"
// plays in silence in real time; anything else names an ALSA PCM.
void DrelvoxUseAudioDevice(const char* device) {
    const std::string name = device ? device : "default";
    if (name == "null")
        WaveOutUseNullDevice();
    else
        WaveOutUseSystemDevice(name);
}

} // extern "C"
