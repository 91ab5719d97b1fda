/*
 * Keeps the registry tree in memory, converts it to and from a line-based text file, and records
 * each edit. Load clears the tree, reads the file and hands the text to Parse. Parse builds into a
 * scratch Registry and moves its root in only when every line was read. Text and Write produce
 * that same form. EditRegistry holds a lock file, loads, lets the caller change the tree, and
 * saves only when the change asks for it.
 */
#include "platform/Registry.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/FileAccess.h"

namespace platform {

namespace {

// The four-iterator std::equal also requires equal lengths. Only A–Z are folded, so "Key" matches
// "KEY" but bytes outside ASCII must match exactly.
bool SameName(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(x) == lower(y);
    });
}

// Every backslash ends a name, so "a\b" gives {"a","b"}. A trailing or doubled backslash yields an
// empty name, which CreatePath rejects.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> names;
    std::string name;
    for (char c : path) {
        if (c == '\\') {
            names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    names.push_back(name);
    return names;
}

// Returns the first child whose name matches. The pointer points into the parent's vector and is
// invalidated when that vector grows.
template <class KeyT> KeyT* Child(KeyT& key, const std::string& name) {
    for (auto& child : key.keys)
        if (SameName(child.name, name))
            return &child;
    return nullptr;
}

// Escapes backslash and quote with a backslash and writes a newline as \n, so every value stays on
// one line; Unquote reverses this.
std::string Quote(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            quoted += {'\\', c};
        else if (c == '\n')
            quoted += "\\n";
        else
            quoted += c;
    }
    return quoted + "\"";
}

// Reads a quoted string from `at`; false when it is not one.
bool Unquote(const std::string& line, size_t& at, std::string& text) {
    // On success `at` ends just past the closing quote. A missing closing quote or a lone trailing
    // backslash fails, and any other escaped character stands for itself.
    if (at >= line.size() || line[at] != '"')
        return false;
    text.clear();
    for (++at; at < line.size(); ++at) {
        char c = line[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (c == '\\') {
            if (++at == line.size())
                return false;
            c = line[at] == 'n' ? '\n' : line[at];
        }
        text += c;
    }
    return false;
}

// Writes depth-first, parents before children, so when Parse calls Create the parent path already
// exists. The root has an empty path and therefore writes no line of its own.
void Write(const Registry::Key& key, const std::string& path, std::string& text) {
    if (!path.empty()) {
        text += "[" + path + "]\n";
        for (const auto& [name, value] : key.values)
            text += (name.empty() ? std::string("@") : Quote(name)) + "=" + Quote(value) + "\n";
    }
    for (const auto& child : key.keys)
        Write(child, path.empty() ? child.name : path + "\\" + child.name, text);
}

constexpr const char* kHeader = "drelvox registry 1\n";

} // namespace

#ifndef _WIN32
// Windows has the system's registry (platform/win32/SystemRegistry.cpp).
bool IsSystemRegistry(const std::string&) { return false; }
bool EditSystemRegistry(const std::string&, const std::function<bool(Registry&)>&) { return false; }

// XDG_DATA_HOME is used only when it starts with '/'. If HOME is also unset, the path begins with
// "/.local/share".
std::string Registry::DefaultPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data && data[0] == '/')
        base = data;
    else
        base = std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "/.local/share";
    return base + "/drelvox/registry";
}
#endif

bool Registry::Load(const std::string& path, std::string* why) {
    // The tree is cleared first, so any failed load leaves an empty registry.
    root = {};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // A file that does not exist counts as an empty registry. A file that exists but cannot be
        // opened is an error.
        if (!std::filesystem::exists(path))
            return true;
        if (why)
            *why = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        if (why)
            *why = "cannot read " + path;
        return false;
    }
    // An empty file is what a crash or a full disk leaves of a new one, and
    // holds nothing to keep.
    if (text.str().empty())
        return true;
    if (const size_t bad = Parse(text.str()); bad > 0) {
        if (why)
            *why = path + " is damaged at line " + std::to_string(bad) +
                   "; moving it away (the registry then starts empty) fixes this";
        return false;
    }
    return true;
}

// A bad line returns early, leaving root and this object's edits untouched. The first line must
// equal kHeader exactly.
size_t Registry::Parse(const std::string& text) {
    Registry parsed;
    std::istringstream lines(text);
    std::string line;
    size_t number = 1;
    if (!std::getline(lines, line) || line + "\n" != kHeader)
        return number;
    std::string current;
    while (std::getline(lines, line)) {
        ++number;
        if (line.empty())
            continue;
        if (line.front() == '[') {
            // "[a\b]" creates both keys. "[]" and "[a\\b]" fail because Create rejects empty
            // names.
            if (line.back() != ']')
                return number;
            current = line.substr(1, line.size() - 2);
            if (!parsed.Create(current))
                return number;
            continue;
        }
        std::string name, value;
        size_t at = 0;
        // A value line is @ or a quoted name, then =, then a quoted value, with nothing after it,
        // e.g. "Size"="10". A value line that comes before any section fails.
        if (line[0] == '@')
            at = 1;
        else if (!Unquote(line, at, name))
            return number;
        if (current.empty() || at >= line.size() || line[at++] != '=' ||
            !Unquote(line, at, value) || at != line.size())
            return number;
        // A repeated name overwrites the earlier value.
        parsed.SetValue(current, name, value);
    }
    root = std::move(parsed.root);
    return 0;
}

std::string Registry::Text() const {
    std::string text = kHeader;
    Write(root, "", text);
    return text;
}

bool Registry::Save(const std::string& path) const {
    std::error_code error;
    const std::filesystem::path target(path);
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), error);
    return ReplaceFileDurably(path, Text());
}

const Registry::Key* Registry::Find(const std::string& path) const {
    const Key* key = &root;
    if (path.empty())
        return key;
    for (const std::string& name : SplitPath(path))
        if (!(key = Child(*key, name)))
            return nullptr;
    return key;
}

bool Registry::Create(const std::string& path) {
    if (!CreatePath(path))
        return false;
    edits.push_back({Edit::CreateKey, path, {}, {}});
    return true;
}

// Rejects names containing a newline or ']', which would break the "[path]" line. Keys created
// before a rejected name remain.
bool Registry::CreatePath(const std::string& path) {
    Key* key = &root;
    for (const std::string& name : SplitPath(path)) {
        if (name.empty() || name.find_first_of("\n]") != std::string::npos)
            return false;
        Key* child = Child(*key, name);
        if (!child) {
            key->keys.push_back({name, {}, {}});
            child = &key->keys.back();
        }
        key = child;
    }
    return true;
}

bool Registry::SetValue(const std::string& path, const std::string& name,
                        const std::string& value) {
    if (!CreatePath(path))
        return false;
    edits.push_back({Edit::SetValue, path, name, value});
    // CreatePath has just made the path, so Find cannot return null here.
    Key* key = const_cast<Key*>(Find(path));
    // An existing entry keeps the case it was created with; only its text changes.
    for (auto& [existing, text] : key->values) {
        if (SameName(existing, name)) {
            text = value;
            return true;
        }
    }
    key->values.emplace_back(name, value);
    return true;
}

std::optional<std::string> Registry::Value(const std::string& path, const std::string& name) const {
    if (const Key* key = Find(path))
        for (const auto& [existing, text] : key->values)
            if (SameName(existing, name))
                return text;
    return std::nullopt;
}

bool Registry::DeleteTree(const std::string& path) {
    // The edit is recorded even when the key turns out to be missing.
    edits.push_back({Edit::DeleteTree, path, {}, {}});
    const size_t split = path.rfind('\\');
    Key* parent =
        split == std::string::npos ? &root : const_cast<Key*>(Find(path.substr(0, split)));
    if (!parent)
        return false;
    const std::string name = split == std::string::npos ? path : path.substr(split + 1);
    auto found = std::find_if(parent->keys.begin(), parent->keys.end(),
                              [&](const Key& key) { return SameName(key.name, name); });
    if (found == parent->keys.end())
        return false;
    parent->keys.erase(found);
    return true;
}

// Directories are created before the lock, so the lock file can be made beside the registry. A
// failed Load skips `change`. When `change` returns false, the result is true and nothing is
// saved.
bool EditRegistry(const std::string& path, const std::function<bool(Registry&)>& change) {
    if (IsSystemRegistry(path))
        return EditSystemRegistry(path, change);
    std::error_code error;
    const std::filesystem::path target(path);
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), error);
    return WithFileLock(path + ".lock", [&] {
        Registry registry;
        return registry.Load(path) && (!change(registry) || registry.Save(path));
    });
}

} // namespace platform
