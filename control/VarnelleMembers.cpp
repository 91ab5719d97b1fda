/*
 * Builds a compile-time table of the control's automation members from the
 * DRELVOX_VARNELLE_MEMBERS list. Each entry holds its DISPID, name, kind and VARTYPEs, plus plain
 * function pointers made from CVarnelle's getters, setters and methods. The templates read each
 * member pointer's parameter types, load arguments out of VARIANT slots with From, and write
 * results with Store. The table keeps the list's order, and lookups search it linearly by DISPID.
 */
#include "control/VarnelleMembers.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace {

// Reads and writes a VARIANT's value by the C++ type of a member's
// parameter. A 16-bit value (short, VARIANT_BOOL) and a 32-bit one (LONG,
// int) each share one slot of the union; the table states the VARTYPE.
template <class T> T From(const VARIANT& v) {
    // BSTR is tested before the size tests because a pointer would otherwise fall through to the
    // lVal branch; every other type that is not 2 bytes wide is read from lVal.
    if constexpr (std::is_same_v<T, BSTR>)
        return v.bstrVal;
    else if constexpr (sizeof(T) == 2)
        return static_cast<T>(v.iVal);
    else
        return static_cast<T>(v.lVal);
}

template <class T> void Store(T value, VARTYPE type, VARIANT* result) {
    // A null result drops the value, but the getter or method has still run and its status is
    // still returned.
    if (!result)
        return;
    result->vt = type;
    if constexpr (std::is_same_v<T, BSTR>)
        result->bstrVal = value;
    else if constexpr (sizeof(T) == 2)
        result->iVal = value;
    else
        result->lVal = value;
}

template <class> struct Getter;
// Matches a getter of the shape HRESULT (CVarnelle::*)(T*) and takes T; a getter of any other
// shape leaves Getter undefined and fails to compile.
template <class T> struct Getter<HRESULT (CVarnelle::*)(T*)> { using Type = T; };
template <auto Get, VARTYPE Type> HRESULT GetProperty(CVarnelle& control, VARIANT* result) {
    // Value-initialized, so a getter that fails without writing leaves zero or null here.
    typename Getter<decltype(Get)>::Type value{};
    const HRESULT hr = (control.*Get)(&value);
    // Stores even when hr is a failure code; the caller sees both the value and the status.
    Store(value, Type, result);
    return hr;
}

template <class> struct Putter;
template <class T> struct Putter<HRESULT (CVarnelle::*)(T)> { using Type = T; };
template <auto Put> HRESULT PutProperty(CVarnelle& control, const VARIANT& value) {
    // The VARIANT slot is chosen by the setter's parameter type alone; value.vt is not consulted
    // here.
    return (control.*Put)(From<typename Putter<decltype(Put)>::Type>(value));
}

template <class> struct Signature;
template <class R, class... Args> struct Signature<R (CVarnelle::*)(Args...)> {
    using Result = R;
    // Compared with the count of VARTYPEs given to Method by its static_assert.
    static constexpr uint8_t count = sizeof...(Args);
    template <auto Member, size_t... I>
    static R Call(CVarnelle& control, const VARIANT* args, std::index_sequence<I...>) {
        // For a member taking (LONG, BSTR), this expands to From<LONG>(args[0]),
        // From<BSTR>(args[1]).
        return (control.*Member)(From<Args>(args[I])...);
    }
};

template <auto Member, VARTYPE Result>
HRESULT CallMethod(CVarnelle& control, const VARIANT* args, VARIANT* result) {
    using S = Signature<decltype(Member)>;
    constexpr auto indices = std::make_index_sequence<S::count>();
    // A void member leaves *result untouched; its table type is then VT_EMPTY by default.
    if constexpr (std::is_void_v<typename S::Result>)
        S::template Call<Member>(control, args, indices);
    else
        Store(S::template Call<Member>(control, args, indices), Result, result);
    // Returns S_OK whatever the member returns, because a non-void return is stored as the result
    // value, not read as a status.
    return S_OK;
}

template <auto Get, auto Put, VARTYPE Type>
constexpr VarnelleMember Property(DISPID id, const char* name) {
    // Positional aggregate order of VarnelleMember: no parameters, a zero count, and no call
    // pointer.
    return {id,
            name,
            MemberKind::Property,
            Type,
            {},
            0,
            {},
            GetProperty<Get, Type>,
            PutProperty<Put>,
            nullptr};
}

template <auto Get, VARTYPE Type> constexpr VarnelleMember ReadOnly(DISPID id, const char* name) {
    return {id, name, MemberKind::ReadOnlyProperty, Type,    {},
            0,  {},   GetProperty<Get, Type>,       nullptr, nullptr};
}

// `parameters`: the VARTYPE of each parameter, in order; `names` theirs.
template <auto Member, VARTYPE Result = VT_EMPTY, VARTYPE... Parameters>
constexpr VarnelleMember Method(DISPID id, const char* name,
                                std::array<const char*, 4> names = {}) {
    // Keeps the parameter VARTYPE list and the C++ signature the same length.
    static_assert(sizeof...(Parameters) == Signature<decltype(Member)>::count,
                  "one VARTYPE per parameter");
    return {id,
            name,
            MemberKind::Method,
            Result,
            {Parameters...},
            sizeof...(Parameters),
            names,
            nullptr,
            nullptr,
            CallMethod<Member, Result>};
}

using C = CVarnelle;
// Each list entry expands to one element, in list order. The macros' id argument is unused, since
// DISPID_##Name supplies the id. __VA_OPT__ adds the comma only when a method has parameters, and
// parameter-name slots left unnamed become null.
constexpr VarnelleMember kMembers[] = {
#define DRELVOX_PROPERTY(id, Name, type, vartype)                                                  \
    Property<&C::get_##Name, &C::put_##Name, vartype>(DISPID_##Name, #Name),
#define DRELVOX_READONLY(id, Name, type, vartype)                                                  \
    ReadOnly<&C::get_##Name, vartype>(DISPID_##Name, #Name),
#define DRELVOX_METHOD(id, Name, result, vartype, ...)                                             \
    Method<&C::Name,                                                                               \
           vartype __VA_OPT__(, ) DRELVOX_EACH_PARAMETER(DRELVOX_PARAMETER_VARTYPE, __VA_ARGS__)>( \
        DISPID_##Name, #Name, {DRELVOX_EACH_PARAMETER(DRELVOX_PARAMETER_TEXT, __VA_ARGS__)}),
    DRELVOX_VARNELLE_MEMBERS(DRELVOX_PROPERTY, DRELVOX_READONLY, DRELVOX_METHOD)
#undef DRELVOX_PROPERTY
#undef DRELVOX_READONLY
#undef DRELVOX_METHOD
};

} // namespace

// A view of the static table, valid for the life of the program.
std::span<const VarnelleMember> VarnelleMembers() { return kMembers; }

const VarnelleMember* FindVarnelleMember(DISPID id) {
    // A linear search, where the first entry with the id wins.
    const auto* found = std::find_if(std::begin(kMembers), std::end(kMembers),
                                     [id](const VarnelleMember& m) { return m.id == id; });
    return found == std::end(kMembers) ? nullptr : found;
}
