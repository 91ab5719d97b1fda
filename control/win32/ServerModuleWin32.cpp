#include "control/win32/ServerModuleWin32.h"

#include <windows.h>

#include <oleauto.h>

#include "engine/Result.h"
#include "platform/DynamicLibrary.h"

namespace {

HINSTANCE instance = nullptr;

std::wstring ModuleFileName() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(instance, path.data(), path.size());
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2); // a cut name: ask again with more room
    }
}

// The library resource 1 of this module; LoadTypeLibEx keeps it cached.
HRESULT LoadEmbedded(ITypeLib** library) {
    const std::wstring path = ModuleFileName();
    if (path.empty())
        return E_UNEXPECTED;
    return ::LoadTypeLibEx(path.c_str(), REGKIND_NONE, library);
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        instance = module;
        ::DisableThreadLibraryCalls(module);
        platform::ModuleDirectory(); // the MMF encoder's libraries live there
        SetResult(ResultCode::Success);
    }
    return TRUE;
}

namespace win32 {

void* ModuleInstance() { return instance; }

std::string ModuleShortPath() {
    const std::wstring path = ModuleFileName();
    if (path.empty())
        return {};
    std::wstring shortPath(path.size() + 1, L'\0');
    DWORD length = ::GetShortPathNameW(path.c_str(), shortPath.data(), shortPath.size());
    if (length == 0 || length >= shortPath.size())
        shortPath = path;
    else
        shortPath.resize(length);
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, shortPath.data(), shortPath.size(), nullptr,
                                            0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, shortPath.data(), shortPath.size(), narrow.data(), bytes,
                          nullptr, nullptr);
    return narrow;
}

int32_t RegisterEmbeddedTypeLibrary() {
    ITypeLib* library = nullptr;
    HRESULT result = LoadEmbedded(&library);
    if (FAILED(result))
        return result;
    std::wstring path = ModuleFileName();
    result = ::RegisterTypeLib(library, path.data(), nullptr);
    library->Release();
    return result;
}

int32_t UnregisterEmbeddedTypeLibrary() {
    ITypeLib* library = nullptr;
    HRESULT result = LoadEmbedded(&library);
    if (FAILED(result))
        return result;
    TLIBATTR* attributes = nullptr;
    result = library->GetLibAttr(&attributes);
    if (SUCCEEDED(result)) {
        result =
            ::UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum,
                                attributes->wMinorVerNum, attributes->lcid, attributes->syskind);
        library->ReleaseTLibAttr(attributes);
    }
    library->Release();
    return result;
}

int32_t EmbeddedTypeInfo(const void* guid, void** info) {
    if (!info)
        return E_POINTER;
    *info = nullptr;
    ITypeLib* library = nullptr;
    HRESULT result = LoadEmbedded(&library);
    if (FAILED(result))
        return result;
    result = library->GetTypeInfoOfGuid(*static_cast<const GUID*>(guid),
                                        reinterpret_cast<ITypeInfo**>(info));
    library->Release();
    return result;
}

} // namespace win32
