#pragma once
// What registering the server writes into the host's registry (the
// classes root): the two ProgIDs and the class key with its server, its
// threading model, its control flags and its type library.
#include <optional>
#include <string>
#include <vector>

#include "platform/ComBase.h"

inline constexpr const char* kProgId = "Drelvox.Varnelle.1";
inline constexpr const char* kVersionIndependentProgId = "Drelvox.Varnelle";

struct RegistryEntry {
    std::string key;
    std::string name;                 // "" is the key's default value
    std::optional<std::string> value; // none: the key only, with no value
};

// Every key and value, module: the server's absolute path.
std::vector<RegistryEntry> RegistrationEntries(const std::string& module);
// The keys unregistration removes whole.
std::vector<std::string> RegisteredKeys();

// The same registration as a registrar script under HKCR, the server's path
// written as %MODULE%: the keys unregistration removes are plain, the key
// registration replaces whole is ForceRemove and the keys above them that
// stay are NoRemove. The module embeds it as its "REGISTRY" resource.
std::string RegistrationScript();

// Registers into the registry file at `registry`: the class key is replaced
// whole, the ProgID keys are written over. E_FAIL when the file cannot be
// read or written (it is then as it was).
HRESULT RegisterServer(const std::string& registry, const std::string& module);
// Removes the class key and the ProgID keys; the "CLSID" key stays.
HRESULT UnregisterServer(const std::string& registry);
