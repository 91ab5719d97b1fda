#pragma once
// Late-bound calls as a script host makes them: a name through
// GetIDsOfNames, then Invoke with the arguments in reverse order.
#include <string>
#include <vector>

#include "control/OwnedBstr.h"
#include "platform/ComTypes.h"

namespace fixtures {

inline VARIANT Long(LONG value) {
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}
inline VARIANT Short(int16_t value, VARTYPE type = VT_I2) {
    VARIANT v{};
    v.vt = type;
    v.iVal = value;
    return v;
}
// Borrows the string: keep `text` alive for the call.
inline VARIANT Text(const OwnedBstr& text) {
    VARIANT v{};
    v.vt = VT_BSTR;
    v.bstrVal = text.get();
    return v;
}

inline VARIANT Wide(int64_t value, VARTYPE type) {
    VARIANT v{};
    v.vt = type;
    v.llVal = value;
    return v;
}
inline VARIANT Real(double value) {
    VARIANT v{};
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}
// A caller's variable passed by reference, as script hosts pass theirs:
// `type` is the variable's own type, or VT_VARIANT for a whole variant.
inline VARIANT ByRef(VARTYPE type, void* variable) {
    VARIANT v{};
    v.vt = static_cast<VARTYPE>(VT_BYREF | type);
    v.byref = variable;
    return v;
}

struct DispatchOutcome {
    HRESULT result = E_FAIL;
    VARIANT value{};
    UINT argumentError = ~0u;
    ~DispatchOutcome() { VariantClear(&value); }
    std::string TextValue() const {
        return BstrToNarrow(value.vt == VT_BSTR ? value.bstrVal : nullptr);
    }
};

// `args` first argument first. A put marks its value with DISPID_PROPERTYPUT.
inline void CallByName(IDispatch* object, const std::string& name, WORD flags,
                       std::vector<VARIANT> args, DispatchOutcome& out) {
    std::u16string wide(name.begin(), name.end());
    OLECHAR* names[] = {wide.data()};
    DISPID id = 0;
    out.result = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (Failed(out.result))
        return;
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID putId = DISPID_PROPERTYPUT;
    const bool put = flags & DISPATCH_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), put ? &putId : nullptr, static_cast<UINT>(reversed.size()),
                      put ? 1u : 0u};
    VariantInit(&out.value);
    out.result = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &out.value,
                                nullptr, &out.argumentError);
}

} // namespace fixtures
