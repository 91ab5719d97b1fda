#pragma once
// The server's lock count: live objects of the server plus the locks hosts
// take with IClassFactory::LockServer. While it is above zero (or a job's
// worker still runs) the library must stay loaded.
#include "platform/ComBase.h"

void LockModule();
void UnlockModule();
LONG ModuleLockCount();
// Whether nothing needs the library any more: no lock and no job worker.
bool ModuleCanUnload();

// Held by every object whose code lives in the server: one lock from its
// construction to its destruction.
class ModuleReference {
  public:
    ModuleReference() { LockModule(); }
    ~ModuleReference() { UnlockModule(); }
    ModuleReference(const ModuleReference&) : ModuleReference() {}
    ModuleReference& operator=(const ModuleReference&) = default;
};
