/*
 * Converts automation arguments and dispatches calls to the control's members.
 * InvokeVarnelleMember looks the id up in the member table, checks the parameter block and the
 * call flags against the member's kind, and counts the arguments. It coerces each argument through
 * CoerceVariant into a CoercedValue slot that owns any string it made, then runs the member's put,
 * get or call adapter. CoerceVariant reads the source through ReadSource, parses text with
 * ParseText, rounds reals and checks the range with Fits.
 */
#include "control/DispatchInvoke.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "control/VarnelleMembers.h"

namespace {

// A source value as coercion sees it: nothing, a whole number, a real
// number or text.
struct Source {
    // kind chooses the field that holds the value; text is borrowed from the variant and never
    // freed here.
    enum Kind { Empty, Whole, Real, Text } kind = Empty;
    int64_t whole = 0;
    double real = 0;
    BSTR text = nullptr;
};

// Reads the value, through the caller's variable when it is passed by
// reference. False for the types no member takes (null, objects, errors,
// arrays).
bool ReadSource(const VARIANT& v, Source& into) {
    VARTYPE type = v.vt;
    // at starts at the union inside v; for a by-reference value it becomes the pointer stored
    // there.
    const void* at = &v.byref; // the union
    if (type & VT_BYREF) {
        type &= static_cast<VARTYPE>(~VT_BYREF);
        at = v.byref;
        if (!at)
            return false;
        if (type == VT_VARIANT) {
            const VARIANT& inner = *static_cast<const VARIANT*>(at);
            // Only one level of indirection is followed: a variant reached by reference that is
            // itself by reference is refused.
            return !(inner.vt & VT_BYREF) && ReadSource(inner, into);
        }
    }
    // Copies exactly sizeof of the sample's type from at, so each case reads only the bytes of its
    // own width.
    auto as = [at](auto sample) {
        decltype(sample) value;
        std::memcpy(&value, at, sizeof value);
        return value;
    };
    switch (type) {
    case VT_EMPTY:
        into.kind = Source::Empty;
        return true;
    case VT_I1:
        into.whole = as(int8_t());
        break;
    case VT_UI1:
        into.whole = as(uint8_t());
        break;
    case VT_I2:
    // VARIANT_TRUE is read as the whole number -1.
    case VT_BOOL:
        into.whole = as(int16_t());
        break;
    case VT_UI2:
        into.whole = as(uint16_t());
        break;
    case VT_I4:
    case VT_INT:
        into.whole = as(int32_t());
        break;
    case VT_UI4:
    case VT_UINT:
        into.whole = as(uint32_t());
        break;
    case VT_I8:
        into.whole = as(int64_t());
        break;
    case VT_UI8: {
        const uint64_t value = as(uint64_t());
        // Values above the int64 range go on as reals, so they still end in DISP_E_OVERFLOW: 2^63
        // becomes about 9.22e18, which fails the ±9.2e18 check in CoerceVariant.
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            into.kind = Source::Real;
            into.real = static_cast<double>(value);
            return true;
        }
        into.whole = static_cast<int64_t>(value);
        break;
    }
    case VT_R4:
        into.kind = Source::Real;
        into.real = as(float());
        return true;
    case VT_R8:
    case VT_DATE:
        into.kind = Source::Real;
        into.real = as(double());
        return true;
    case VT_CY:
        into.kind = Source::Real;
        // Currency is an integer scaled by 10000, so a stored 12345 means 1.2345.
        into.real = static_cast<double>(as(int64_t())) / 10000.0;
        return true;
    case VT_BSTR:
        into.kind = Source::Text;
        into.text = as(BSTR());
        return true;
    default:
        return false;
    }
    // Only the whole-number cases break out of the switch to reach this line.
    into.kind = Source::Whole;
    return true;
}

// word must be lower case, because only text is folded. Both must end together, so "tru" does not
// match "true".
bool EqualsIgnoringCase(const std::string& text, const char* word) {
    size_t i = 0;
    for (; i < text.size() && word[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return i == text.size() && !word[i];
}

// Text as a number: blanks around it, a sign, digits with an optional
// fraction and exponent; booleans also as the words True and False.
HRESULT ParseText(BSTR text, VARTYPE to, Source& number) {
    std::string narrow = BstrToNarrow(text);
    const size_t first = narrow.find_first_not_of(" \t");
    const size_t last = narrow.find_last_not_of(" \t");
    // Only spaces and tabs are trimmed; all-blank text becomes empty and fails the digit check
    // below.
    narrow = first == std::string::npos ? "" : narrow.substr(first, last - first + 1);
    if (to == VT_BOOL &&
        (EqualsIgnoringCase(narrow, "true") || EqualsIgnoringCase(narrow, "false"))) {
        // Aggregate assignment resets real and text as well, so the caller's source no longer
        // refers to the BSTR.
        number = {Source::Whole, EqualsIgnoringCase(narrow, "true") ? VARIANT_TRUE : VARIANT_FALSE};
        return S_OK;
    }
    const char* begin = narrow.data();
    if (!narrow.empty() && narrow[0] == '+')
        ++begin;
    const char* end = narrow.data() + narrow.size();
    const char* digits = begin != end && *begin == '-' ? begin + 1 : begin;
    // Empty text and a lone sign are also refused here.
    if (digits == end || !(std::isdigit(static_cast<unsigned char>(*digits)) || *digits == '.'))
        return DISP_E_TYPEMISMATCH; // also keeps out "inf" and "nan"
    int64_t whole = 0;
    // The integer parse comes first, so "42" stays exact. "1e3" stops at 'e' and
    // "99999999999999999999" is out of range; both fall through to the double parse, which gives
    // 1000 and 1e20.
    if (const auto [stop, error] = std::from_chars(begin, end, whole);
        stop == end && error == std::errc()) {
        number = {Source::Whole, whole};
        return S_OK;
    }
    double real = 0;
    const auto [stop, error] = std::from_chars(begin, end, real);
    // Trailing characters or no number at all mean a type mismatch; a value out of double range,
    // such as "1e400", means overflow.
    if (stop != end || error == std::errc::invalid_argument)
        return DISP_E_TYPEMISMATCH;
    if (error != std::errc())
        return DISP_E_OVERFLOW;
    number = {Source::Real, 0, real};
    return S_OK;
}

// A boolean takes any number, because nonzero becomes true; VT_I4 and VT_INT share the 32-bit
// range of the default case.
bool Fits(int64_t number, VARTYPE to) {
    switch (to) {
    case VT_I2:
        return number >= std::numeric_limits<int16_t>::min() &&
               number <= std::numeric_limits<int16_t>::max();
    case VT_UI4:
        // Negative numbers are refused, so -1 gives DISP_E_OVERFLOW.
        return number >= 0 && number <= std::numeric_limits<uint32_t>::max();
    case VT_BOOL:
        return true;
    default:
        return number >= std::numeric_limits<int32_t>::min() &&
               number <= std::numeric_limits<int32_t>::max();
    }
}

// %.15G keeps 15 significant digits: 0.1 gives "0.1" and 1e20 gives "1E+20". An empty source gives
// "", which NarrowToBstr turns into a null BSTR.
std::string TextOf(const Source& source) {
    if (source.kind == Source::Whole)
        return std::to_string(source.whole);
    if (source.kind == Source::Real) {
        char text[32];
        std::snprintf(text, sizeof text, "%.15G", source.real);
        return text;
    }
    return {};
}

} // namespace

HRESULT CoerceVariant(const VARIANT& from, VARTYPE to, CoercedValue& into) {
    // On every failure path the caller still gets a zeroed value whose vt is already `to`.
    VariantInit(&into.value);
    into.value.vt = to;
    Source source;
    if (!ReadSource(from, source))
        return DISP_E_TYPEMISMATCH;
    if (to == VT_BSTR) {
        if (source.kind == Source::Text) {
            into.value.bstrVal = source.text; // borrowed: the caller owns it
            return S_OK;
        }
        // The new string is owned by into.text and lives as long as the CoercedValue.
        into.text = OwnedBstr(TextOf(source));
        into.value.bstrVal = into.text.get();
        return S_OK;
    }
    if (to != VT_I2 && to != VT_I4 && to != VT_INT && to != VT_UI4 && to != VT_BOOL)
        return DISP_E_TYPEMISMATCH;
    // ParseText overwrites source with the parsed number; "True" for VT_BOOL becomes the whole
    // number -1.
    if (source.kind == Source::Text)
        if (const HRESULT parsed = ParseText(source.text, to, source); Failed(parsed))
            return parsed;
    int64_t number = source.whole;
    if (source.kind == Source::Real) {
        if (to == VT_BOOL) {
            // For a boolean a real is tested, not rounded, so 0.2 is true.
            number = source.real != 0;
        } else {
            // Halves go to the even neighbour, as automation rounds.
            const double rounded = std::nearbyint(source.real);
            // The bounds stay inside the int64 range so the cast is defined; the negated test also
            // rejects NaN. For example, 1e19 overflows.
            if (!(rounded >= -9.2e18 && rounded <= 9.2e18))
                return DISP_E_OVERFLOW;
            number = static_cast<int64_t>(rounded);
        }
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
        // VT_I4 and VT_INT both store into lVal.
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
    // A null parameter block is handled as a call with no arguments.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!params)
        params = &none;
    // The structure of the block is checked before any flag or member check.
    if ((params->cArgs && !params->rgvarg) || params->cNamedArgs > params->cArgs ||
        (params->cNamedArgs && !params->rgdispidNamedArgs))
        return E_INVALIDARG;

    // A put-by-reference is handled like a plain put.
    const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    const bool call = member->kind == MemberKind::Method;
    // A method needs DISPATCH_METHOD. A property answers a put, a get, or a method-style call.
    if (call ? !(flags & DISPATCH_METHOD)
             : !put && !(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)))
        return DISP_E_MEMBERNOTFOUND;
    if (put && member->kind != MemberKind::Property)
        return DISP_E_MEMBERNOTFOUND; // read-only, or a method

    // A put's value may be marked as such; no member takes other named
    // arguments.
    const bool markedValue =
        put && params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
    // Any other named argument fails: DISP_E_PARAMNOTFOUND for a put, DISP_E_NONAMEDARGS
    // otherwise.
    if (params->cNamedArgs && !markedValue)
        return put ? DISP_E_PARAMNOTFOUND : DISP_E_NONAMEDARGS;
    const UINT expected = call ? member->parameterCount : put ? 1 : 0;
    if (params->cArgs != expected)
        return DISP_E_BADPARAMCOUNT;

    // Sized for at most four arguments per member.
    CoercedValue args[4];
    VARIANT values[4]{};
    for (UINT i = 0; i < expected; ++i) {
        // With three arguments, parameter 0 is read from rgvarg[2].
        const UINT slot = expected - 1 - i; // rgvarg holds the last argument first
        const VARTYPE type = call ? member->parameters[i] : member->type;
        if (const HRESULT coerced = CoerceVariant(params->rgvarg[slot], type, args[i]);
            Failed(coerced)) {
            if (argumentError)
                *argumentError = slot;
            return coerced;
        }
        // values holds copies only; any string made during coercion stays owned by args[i] until
        // after the adapter returns.
        values[i] = args[i].value;
    }

    // A put returns the adapter's result directly and leaves result untouched.
    if (put)
        return member->put(control, values[0]);
    VARIANT value;
    VariantInit(&value);
    const HRESULT outcome =
        call ? member->call(control, values, &value) : member->get(control, &value);
    // With no result slot the produced value is cleared, which frees a returned BSTR.
    if (result)
        *result = value;
    else
        VariantClear(&value);
    return outcome;
}
