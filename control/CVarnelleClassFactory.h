#pragma once
#include "control/Guids.h"
#include "platform/OleInterfaces.h"

// Makes control objects for hosts. The factory itself does not keep the
// server loaded (hosts may hold it), only LockServer does.
class CVarnelleClassFactory final : public ComObject<IClassFactory> {
  public:
    // Null when out of memory.
    static CVarnelleClassFactory* Make();

    // Supports aggregation: with an outer object, iid must be IUnknown.
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT LockServer(BOOL lock) override;

  private:
    CVarnelleClassFactory() = default;
};
