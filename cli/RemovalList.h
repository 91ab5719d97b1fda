#pragma once
#include <string>

// The names of the temporary files alive now that have a name in a folder,
// for a process about to end at once (a third stop signal): files the
// system cannot remove by itself with the process.

// Lists `path`; where RemoveListed() finds it, or -1 when the list is full
// (the file then outlives an abrupt end).
int ListForRemoval(const std::string& path);
// Takes the name of `slot` off the list, before its file goes or gets the
// name it keeps.
void Unlist(int slot);
// Removes every listed file. Safe in a signal handler.
void RemoveListedNow();
