#pragma once
// The control's own dual interface: IDispatch, then one slot per member of
// the list, in the list's order.
#include "control/Guids.h"
#include "control/VarnelleMemberList.h"
#include "platform/ComTypes.h"

class IVarnelle : public IDispatch {
  public:
#define DRELVOX_PROPERTY(id, Name, type, vartype)                                                  \
    virtual HRESULT get_##Name(type* value) = 0;                                                   \
    virtual HRESULT put_##Name(type value) = 0;
#define DRELVOX_READONLY(id, Name, type, vartype) virtual HRESULT get_##Name(type* value) = 0;
#define DRELVOX_METHOD(id, Name, result, vartype, ...)                                             \
    virtual result Name(DRELVOX_EACH_PARAMETER(DRELVOX_PARAMETER_DECLARATION, __VA_ARGS__)) = 0;
    DRELVOX_VARNELLE_MEMBERS(DRELVOX_PROPERTY, DRELVOX_READONLY, DRELVOX_METHOD)
#undef DRELVOX_PROPERTY
#undef DRELVOX_READONLY
#undef DRELVOX_METHOD

  protected:
    ~IVarnelle() = default;
};
