#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "control/CVarnelle.h"

// The control's automation members described once: what IDispatch answers
// by name and calls by dispatch id.
enum class MemberKind { Method, Property, ReadOnlyProperty };

struct VarnelleMember {
    DISPID id;
    const char* name;
    MemberKind kind;
    // A property's type, or a method's result (VT_EMPTY: none).
    VARTYPE type;
    // A method's parameters, in declaration order, with their names.
    std::array<VARTYPE, 4> parameters;
    uint8_t parameterCount;
    std::array<const char*, 4> parameterNames;
    // Properties: get stores the value into *result; put takes *value.
    HRESULT (*get)(CVarnelle& control, VARIANT* result);
    HRESULT (*put)(CVarnelle& control, const VARIANT& value);
    // Methods: args holds parameterCount values, first parameter first, each
    // already of its declared type; the result (if any) goes to *result.
    HRESULT (*call)(CVarnelle& control, const VARIANT* args, VARIANT* result);
};

// In the order of the interface's slots.
std::span<const VarnelleMember> VarnelleMembers();
// Null when no member has the id.
const VarnelleMember* FindVarnelleMember(DISPID id);
