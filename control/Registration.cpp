#include "control/Registration.h"

#include "control/Guids.h"
#include "platform/Registry.h"

namespace {

const std::string kClassName = "Varnelle Class";

std::string ClassKey() { return "CLSID\\" + GuidToString(CLSID_Varnelle); }

} // namespace

std::vector<RegistryEntry> RegistrationEntries(const std::string& module) {
    const std::string clsid = GuidToString(CLSID_Varnelle);
    const std::string key = ClassKey();
    return {
        {kProgId, "", kClassName},
        {std::string(kProgId) + "\\CLSID", "", clsid},
        {kVersionIndependentProgId, "", kClassName},
        {std::string(kVersionIndependentProgId) + "\\CLSID", "", clsid},
        {std::string(kVersionIndependentProgId) + "\\CurVer", "", kProgId},
        {key, "", kClassName},
        {key + "\\ProgID", "", kProgId},
        {key + "\\VersionIndependentProgID", "", kVersionIndependentProgId},
        {key + "\\Programmable", "", std::nullopt},
        {key + "\\Control", "", std::nullopt},
        {key + "\\Insertable", "", std::nullopt},
        {key + "\\InprocServer32", "", module},
        {key + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {key + "\\ToolboxBitmap32", "", module + ", 101"},
        {key + "\\MiscStatus", "", "0"},
        {key + "\\MiscStatus\\1", "", "132497"},
        {key + "\\TypeLib", "", GuidToString(LIBID_DRELVOXLib)},
        {key + "\\Version", "", "1.0"},
    };
}

std::vector<std::string> RegisteredKeys() {
    return {kProgId, kVersionIndependentProgId, ClassKey()};
}

HRESULT RegisterServer(const std::string& registry, const std::string& module) {
    bool written = true;
    const bool saved = platform::EditRegistry(registry, [&](platform::Registry& r) {
        // Whole: nothing of an older registration survives under the class.
        r.DeleteTree(ClassKey());
        for (const RegistryEntry& entry : RegistrationEntries(module))
            written = written && (entry.value ? r.SetValue(entry.key, entry.name, *entry.value)
                                              : r.Create(entry.key));
        return written;
    });
    return saved && written ? S_OK : E_FAIL;
}

HRESULT UnregisterServer(const std::string& registry) {
    const bool saved = platform::EditRegistry(registry, [](platform::Registry& r) {
        for (const std::string& key : RegisteredKeys())
            r.DeleteTree(key);
        return true;
    });
    return saved ? S_OK : E_FAIL;
}
