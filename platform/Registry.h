#pragma once
// The host's registry stand-in: a small tree of keys, each with named text
// values ("" is the key's default value), kept in one file per user. Key and
// value names compare without regard to ASCII case and keep the case they
// were created with. A key name holds no backslash: that separates the
// names of a path ("CLSID\{...}\InprocServer32").
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class Registry {
  public:
    struct Key {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;
        std::vector<Key> keys;
    };

    // $XDG_DATA_HOME/drelvox/registry, or ~/.local/share/drelvox/registry
    // when that is unset or not absolute; on Windows the system's
    // "HKEY_CLASSES_ROOT".
    static std::string DefaultPath();

    // A missing or empty file is an empty registry; false when the file
    // cannot be read or is not one of ours (it is then left alone), with
    // the user's text for it in *why: which file, which line, and the way
    // out.
    bool Load(const std::string& path, std::string* why = nullptr);
    // Writes a temporary file beside `path` and renames it over, so a reader
    // (or a crash) never sees half a registry.
    bool Save(const std::string& path) const;

    // Null when some key on the path is missing; "" is the root.
    const Key* Find(const std::string& path) const;
    // Creates what is missing; false for an empty name on the path.
    bool Create(const std::string& path);
    // Sets a value, creating the key; false as Create.
    bool SetValue(const std::string& path, const std::string& name, const std::string& value);
    std::optional<std::string> Value(const std::string& path, const std::string& name) const;
    // Removes the key and everything below it; false when it did not exist.
    bool DeleteTree(const std::string& path);

    // The edits made through Create, SetValue and DeleteTree, in order
    // (a DeleteTree of a key this copy lacks too): where the registry is the
    // system's, EditRegistry applies them to it.
    struct Edit {
        enum Kind { CreateKey, SetValue, DeleteTree } kind;
        std::string path, name, value;
    };
    const std::vector<Edit>& Edits() const { return edits; }

    // The file's text: one "[path]" line per key (keys without values too),
    // then its values, `@="..."` for the default one and `"name"="..."`.
    // Parse answers the first line (from 1) it cannot read, or 0 when the
    // whole text was read.
    std::string Text() const;
    size_t Parse(const std::string& text);

  private:
    bool CreatePath(const std::string& path);

    Key root;
    std::vector<Edit> edits;
};

// Reads the registry at `path`, lets `change` edit it, and saves it when
// change returns true. Edits of several processes are serialised by a lock
// file beside the registry. False when reading, locking or saving failed.
// On Windows a path that names a root key of the system's registry
// ("HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER\\Software\\Classes") edits that:
// `change` gets an empty copy, and its edits are applied to the system's in
// order; false when one of them failed.
bool EditRegistry(const std::string& path, const std::function<bool(Registry&)>& change);

// Whether `path` names a root key of the system's registry (never, where
// there is none), and the edit of it EditRegistry makes then.
bool IsSystemRegistry(const std::string& path);
bool EditSystemRegistry(const std::string& path, const std::function<bool(Registry&)>& change);

} // namespace platform
