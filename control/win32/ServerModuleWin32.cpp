/*
 * Provides Windows-only services for the module. DllMain records the module handle in a file-level
 * variable that every other function here reads, so they depend on it having run. ModuleFileName
 * asks for the module's path and grows its buffer until the name fits. That path feeds the
 * short-path conversion and WithEmbeddedLibrary, which loads the embedded type library, lends it
 * to a callback and releases it. Registration, unregistration and type-info lookup are such
 * callbacks.
 */
#include "control/win32/ServerModuleWin32.h"

#include <windows.h>

#include <oleauto.h>

#include "engine/Result.h"
#include "platform/DynamicLibrary.h"

namespace {

// Null before process attach; GetModuleFileNameW given null names the process's executable
// instead.
HINSTANCE instance = nullptr;

std::wstring ModuleFileName() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A name that does not fit is cut and the buffer size is returned. For example, a
        // 300-character path first returns 260, then fits in 520 and returns 300.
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

// Lends the library resource 1 of this module to `use` (LoadTypeLibEx
// keeps it cached); the load's failure when there is none.
template <class Use> HRESULT WithEmbeddedLibrary(Use use) {
    const std::wstring path = ModuleFileName();
    if (path.empty())
        return E_UNEXPECTED;
    ITypeLib* library = nullptr;
    // REGKIND_NONE loads without registering; given a module path, the library comes from its
    // type-library resource.
    const HRESULT loaded = ::LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
    if (FAILED(loaded))
        return loaded;
    const HRESULT result = use(library, path);
    library->Release();
    return result;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        // Recorded first so every later call sees this module's handle.
        instance = module;
        ::DisableThreadLibraryCalls(module);
        // Called for its effect at load time; its result is not kept here.
        platform::ModuleDirectory(); // the MMF encoder's libraries live there
        SetResult(ResultCode::Success);
    }
    // Never refuses the load.
    return TRUE;
}

namespace win32 {

void* ModuleInstance() { return instance; }

std::string ModuleShortPath() {
    const std::wstring path = ModuleFileName();
    if (path.empty())
        return {};
    // If the short form needs more room, GetShortPathNameW returns the size it needs, which is at
    // least the buffer's, and the long name is used.
    std::wstring shortPath(path.size() + 1, L'\0');
    DWORD length = ::GetShortPathNameW(path.c_str(), shortPath.data(), shortPath.size());
    if (length == 0 || length >= shortPath.size())
        shortPath = path;
    else
        shortPath.resize(length);
    // The first call only measures. Passing the length explicitly keeps the terminator out of the
    // count.
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, shortPath.data(), shortPath.size(), nullptr,
                                            0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, shortPath.data(), shortPath.size(), narrow.data(), bytes,
                          nullptr, nullptr);
    return narrow;
}

bool DrawModuleIcon(void* deviceContext, int x, int y) {
    // A shared icon of the module: the system keeps it, nothing to destroy.
    const HICON face = ::LoadIconW(instance, MAKEINTRESOURCEW(2));
    // The drawing is skipped when the icon did not load.
    return face && ::DrawIcon(static_cast<HDC>(deviceContext), x, y, face);
}

int32_t RegisterEmbeddedTypeLibrary() {
    return WithEmbeddedLibrary([](ITypeLib* library, std::wstring path) {
        // Registers under the module's full path with no help directory.
        return ::RegisterTypeLib(library, path.data(), nullptr);
    });
}

int32_t UnregisterEmbeddedTypeLibrary() {
    return WithEmbeddedLibrary([](ITypeLib* library, const std::wstring&) {
        TLIBATTR* attributes = nullptr;
        // The loaded library's own GUID, version, locale and system kind name the registration to
        // remove; the attributes are released afterwards.
        HRESULT result = library->GetLibAttr(&attributes);
        if (SUCCEEDED(result)) {
            result = ::UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum,
                                         attributes->wMinorVerNum, attributes->lcid,
                                         attributes->syskind);
            library->ReleaseTLibAttr(attributes);
        }
        return result;
    });
}

int32_t EmbeddedTypeInfo(const void* guid, void** info) {
    // Nulled first so the caller sees null after any failure, including a failed load.
    if (!info)
        return E_POINTER;
    *info = nullptr;
    return WithEmbeddedLibrary([&](ITypeLib* library, const std::wstring&) {
        // The ITypeInfo passes through void** so that callers of this header never see COM types.
        return library->GetTypeInfoOfGuid(*static_cast<const GUID*>(guid),
                                          reinterpret_cast<ITypeInfo**>(info));
    });
}

} // namespace win32
