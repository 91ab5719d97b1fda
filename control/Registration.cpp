/*
 * Builds the registry entries of the control's class and ProgIDs from one table,
 * RegistrationEntries. It writes those entries or deletes them through platform::EditRegistry, and
 * renders the same table as an indented registrar script. RegisteredKeys names the top keys that
 * unregistration deletes; the script marks those removable and every other key NoRemove.
 */
#include "control/Registration.h"

#include <algorithm>

#include "control/Guids.h"
#include "platform/Registry.h"

namespace {

const std::string kClassName = "Varnelle Class";

std::string ClassKey() { return "CLSID\\" + GuidToString(CLSID_Varnelle); }

// A node of the script tree: its full path, its last component, its default value, its named
// values and its children in first-seen order.
struct ScriptKey {
    std::string path, name;
    std::optional<std::string> value;
    std::vector<std::pair<std::string, std::string>> named;
    std::vector<ScriptKey> keys;
};

// Finds or appends a child. The reference points into key.keys, so a later append to the same
// parent may move it.
ScriptKey& Child(ScriptKey& key, const std::string& name) {
    for (ScriptKey& child : key.keys)
        if (child.name == name)
            return child;
    const std::string path = key.path.empty() ? name : key.path + "\\" + name;
    key.keys.push_back({path, name, std::nullopt, {}, {}});
    return key.keys.back();
}

// A quoted string of the script: a quote inside is doubled.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

// `removed`: the key lies inside one that unregistration removes.
void WriteKey(const ScriptKey& key, const std::string& indent, bool removed, std::string& script) {
    const std::vector<std::string> registered = RegisteredKeys();
    // A key is removable when it is listed itself or lies inside a listed key.
    const bool removable =
        removed || std::find(registered.begin(), registered.end(), key.path) != registered.end();
    script += indent;
    // The class key takes ForceRemove whether or not it is listed.
    if (key.path == ClassKey())
        script += "ForceRemove ";
    else if (!removable)
        script += "NoRemove ";
    script += Quoted(key.name);
    if (key.value)
        script += " = s " + Quoted(*key.value);
    script += "\n";
    // A key with no named values and no children gets no braces.
    if (key.named.empty() && key.keys.empty())
        return;
    script += indent + "{\n";
    for (const auto& [name, value] : key.named)
        script += indent + "    val " + Quoted(name) + " = s " + Quoted(value) + "\n";
    for (const ScriptKey& child : key.keys)
        WriteKey(child, indent + "    ", removable, script);
    script += indent + "}\n";
}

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

std::string RegistrationScript() {
    ScriptKey root;
    // "%MODULE%" stands where the module path goes, so the server entries read "%MODULE%" and
    // "%MODULE%, 101".
    for (const RegistryEntry& entry : RegistrationEntries("%MODULE%")) {
        ScriptKey* key = &root;
        size_t from = 0;
        // Walks the path one component at a time: the class's server key passes through CLSID,
        // then the braced GUID, then InprocServer32.
        for (size_t split; (split = entry.key.find('\\', from)) != std::string::npos;
             from = split + 1)
            key = &Child(*key, entry.key.substr(from, split - from));
        key = &Child(*key, entry.key.substr(from));
        // Entries without a value, such as Programmable, still create their key.
        if (!entry.value)
            continue;
        // An empty name is the key's default value.
        if (entry.name.empty())
            key->value = entry.value;
        else
            key->named.emplace_back(entry.name, *entry.value);
    }
    std::string script = "HKCR\n{\n";
    for (const ScriptKey& key : root.keys)
        WriteKey(key, "    ", false, script);
    return script + "}\n";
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
    // S_OK only when the edit was saved and every write succeeded.
    return saved && written ? S_OK : E_FAIL;
}

HRESULT UnregisterServer(const std::string& registry) {
    // Deletes each listed key with its subtree; only the save's outcome decides the result.
    const bool saved = platform::EditRegistry(registry, [](platform::Registry& r) {
        for (const std::string& key : RegisteredKeys())
            r.DeleteTree(key);
        return true;
    });
    return saved ? S_OK : E_FAIL;
}
