#pragma once
// IDispatch::Invoke of the control, driven by the member table: the call's
// kind is checked against the member's, the arguments are counted and
// coerced to the declared types, and the member's adapter runs. Failures
// are the usual DISP_E_* codes; nothing is called then.
#include "control/ComTypes.h"
#include "control/OwnedBstr.h"

class CVarnelle;

// A value converted to a declared type; a converted string is owned here.
struct CoercedValue {
    VARIANT value{};
    OwnedBstr text;
};

// Converts between VT_EMPTY, VT_I2, VT_I4, VT_INT, VT_UI4, VT_BOOL and
// VT_BSTR as automation does: numbers in range, decimal text, "True" and
// "False" for booleans. DISP_E_OVERFLOW when the number does not fit,
// DISP_E_TYPEMISMATCH for text that is no number and for other types.
HRESULT CoerceVariant(const VARIANT& from, VARTYPE to, CoercedValue& into);

// argumentError receives the index (in params->rgvarg, last argument first)
// of an argument that could not be converted.
HRESULT InvokeVarnelleMember(CVarnelle& control, DISPID member, WORD flags, DISPPARAMS* params,
                             VARIANT* result, UINT* argumentError);
