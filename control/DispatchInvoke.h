#pragma once
// IDispatch::Invoke of the control, driven by the member table: the call's
// kind is checked against the member's, the arguments are counted and
// coerced to the declared types, and the member's adapter runs. Failures
// are the usual DISP_E_* codes; nothing is called then.
#include "control/OwnedBstr.h"
#include "platform/ComTypes.h"

class CVarnelle;

// A value converted to a declared type; a converted string is owned here.
struct CoercedValue {
    VARIANT value{};
    OwnedBstr text;
};

// Converts a value to one of the declared types (VT_I2, VT_I4, VT_INT,
// VT_UI4, VT_BOOL, VT_BSTR) as automation does. The value may be passed by
// reference (VT_BYREF with its type, or with VT_VARIANT), as script hosts
// pass their variables. Sources: nothing (0, empty text), whole and real
// numbers of every width (reals round half to even), currency, dates as
// their number, and text holding a number or, for a boolean, True or
// False. DISP_E_OVERFLOW when the number does not fit, DISP_E_TYPEMISMATCH
// for text that is no number and for other types (null, objects, errors).
HRESULT CoerceVariant(const VARIANT& from, VARTYPE to, CoercedValue& into);

// argumentError receives the index (in params->rgvarg, last argument first)
// of an argument that could not be converted.
HRESULT InvokeVarnelleMember(CVarnelle& control, DISPID member, WORD flags, DISPPARAMS* params,
                             VARIANT* result, UINT* argumentError);
