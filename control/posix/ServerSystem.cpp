#include "control/ServerSystem.h"

#include "control/TypeLibrary.h"
#include "control/VarnelleIcon.h"
#include "engine/Result.h"
#include "platform/DynamicLibrary.h"

namespace {

// Once, as the library is loaded: the folder the MMF encoder loads its
// libraries from, and the last result every host starts from.
__attribute__((constructor)) void OnLoad() {
    platform::RuntimeLibraryDirectory();
    SetResult(ResultCode::Success);
}

} // namespace

HRESULT ServerTypeInfo(REFGUID guid, ITypeInfo** info) { return GetTypeInfoOfGuid(guid, info); }

bool DrawServerFace(HDC drawOn, LONG x, LONG y) {
    drawOn->DrawIcon(x, y, VarnelleIcon());
    return true;
}

std::string ServerModuleName() { return platform::ModulePath(); }

HRESULT RegisterServerExtras() { return S_OK; }

HRESULT UnregisterServerExtras() { return S_OK; }
