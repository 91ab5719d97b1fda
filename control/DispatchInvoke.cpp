#include "control/DispatchInvoke.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <string>

#include "control/VarnelleMembers.h"

namespace {

bool IsNumber(VARTYPE type) {
    return type == VT_I2 || type == VT_I4 || type == VT_INT || type == VT_UI4 || type == VT_BOOL;
}

int64_t NumberOf(const VARIANT& v) {
    switch (v.vt) {
    case VT_I2:
    case VT_BOOL:
        return v.iVal;
    case VT_UI4:
        return v.ulVal;
    default:
        return v.lVal;
    }
}

bool EqualsIgnoringCase(const std::string& text, const char* word) {
    size_t i = 0;
    for (; i < text.size() && word[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return i == text.size() && !word[i];
}

// Decimal text with optional blanks and sign; booleans also as words.
HRESULT ParseNumber(BSTR text, VARTYPE to, int64_t* number) {
    std::string narrow = BstrToNarrow(text);
    const size_t first = narrow.find_first_not_of(" \t");
    const size_t last = narrow.find_last_not_of(" \t");
    narrow = first == std::string::npos ? "" : narrow.substr(first, last - first + 1);
    if (to == VT_BOOL &&
        (EqualsIgnoringCase(narrow, "true") || EqualsIgnoringCase(narrow, "false"))) {
        *number = EqualsIgnoringCase(narrow, "true") ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    const char* begin = narrow.data();
    if (!narrow.empty() && narrow[0] == '+')
        ++begin;
    const char* end = narrow.data() + narrow.size();
    const auto [stop, error] = std::from_chars(begin, end, *number);
    if (begin == end || stop != end)
        return DISP_E_TYPEMISMATCH;
    return error == std::errc() ? S_OK : DISP_E_OVERFLOW;
}

bool Fits(int64_t number, VARTYPE to) {
    switch (to) {
    case VT_I2:
        return number >= std::numeric_limits<int16_t>::min() &&
               number <= std::numeric_limits<int16_t>::max();
    case VT_UI4:
        return number >= 0 && number <= std::numeric_limits<uint32_t>::max();
    case VT_BOOL:
        return true;
    default:
        return number >= std::numeric_limits<int32_t>::min() &&
               number <= std::numeric_limits<int32_t>::max();
    }
}

} // namespace

HRESULT CoerceVariant(const VARIANT& from, VARTYPE to, CoercedValue& into) {
    VariantInit(&into.value);
    into.value.vt = to;
    if (to == VT_BSTR) {
        if (from.vt == VT_BSTR) {
            into.value.bstrVal = from.bstrVal; // borrowed: the caller owns it
            return S_OK;
        }
        if (from.vt != VT_EMPTY && !IsNumber(from.vt))
            return DISP_E_TYPEMISMATCH;
        into.text = OwnedBstr(from.vt == VT_EMPTY ? std::string() : std::to_string(NumberOf(from)));
        into.value.bstrVal = into.text.get();
        return S_OK;
    }
    if (!IsNumber(to))
        return DISP_E_TYPEMISMATCH;
    int64_t number = 0;
    if (from.vt == VT_BSTR) {
        if (const HRESULT parsed = ParseNumber(from.bstrVal, to, &number); Failed(parsed))
            return parsed;
    } else if (IsNumber(from.vt)) {
        number = NumberOf(from);
    } else if (from.vt != VT_EMPTY) {
        return DISP_E_TYPEMISMATCH;
    }
    if (!Fits(number, to))
        return DISP_E_OVERFLOW;
    switch (to) {
    case VT_I2:
        into.value.iVal = static_cast<int16_t>(number);
        break;
    case VT_BOOL:
        into.value.boolVal = number ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case VT_UI4:
        into.value.ulVal = static_cast<ULONG>(number);
        break;
    default:
        into.value.lVal = static_cast<LONG>(number);
        break;
    }
    return S_OK;
}

HRESULT InvokeVarnelleMember(CVarnelle& control, DISPID id, WORD flags, DISPPARAMS* params,
                             VARIANT* result, UINT* argumentError) {
    const VarnelleMember* member = FindVarnelleMember(id);
    if (!member)
        return DISP_E_MEMBERNOTFOUND;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!params)
        params = &none;
    if ((params->cArgs && !params->rgvarg) || params->cNamedArgs > params->cArgs ||
        (params->cNamedArgs && !params->rgdispidNamedArgs))
        return E_INVALIDARG;

    const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    const bool call = member->kind == MemberKind::Method;
    if (call ? !(flags & DISPATCH_METHOD)
             : !put && !(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)))
        return DISP_E_MEMBERNOTFOUND;
    if (put && member->kind != MemberKind::Property)
        return DISP_E_MEMBERNOTFOUND; // read-only, or a method

    // A put's value may be marked as such; no member takes other named
    // arguments.
    const bool markedValue =
        put && params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
    if (params->cNamedArgs && !markedValue)
        return put ? DISP_E_PARAMNOTFOUND : DISP_E_NONAMEDARGS;
    const UINT expected = call ? member->parameterCount : put ? 1 : 0;
    if (params->cArgs != expected)
        return DISP_E_BADPARAMCOUNT;

    CoercedValue args[4];
    VARIANT values[4]{};
    for (UINT i = 0; i < expected; ++i) {
        const UINT slot = expected - 1 - i; // rgvarg holds the last argument first
        const VARTYPE type = call ? member->parameters[i] : member->type;
        if (const HRESULT coerced = CoerceVariant(params->rgvarg[slot], type, args[i]);
            Failed(coerced)) {
            if (argumentError)
                *argumentError = slot;
            return coerced;
        }
        values[i] = args[i].value;
    }

    if (put)
        return member->put(control, values[0]);
    VARIANT value;
    VariantInit(&value);
    const HRESULT outcome =
        call ? member->call(control, values, &value) : member->get(control, &value);
    if (result)
        *result = value;
    else
        VariantClear(&value);
    return outcome;
}
