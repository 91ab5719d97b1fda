/*
 * Tests the member table. Each entry has a unique id and name, and FindVarnelleMember returns that
 * very entry. The accessor pointers match the kind: every non-method has get, only properties have
 * put, and only methods have call. The second test drives a ControlHost control through the
 * table's function pointers without IDispatch, showing the same clamping, argument types and error
 * text as dispatch calls.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "control/OwnedBstr.h"
#include "control/VarnelleMembers.h"
#include "support/AudioFixtures.h"
#include "support/ControlHost.h"

namespace {

VARIANT Long(LONG value) {
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// The type parameter lets a 16-bit value be tagged VT_BOOL as well as VT_I2.
VARIANT Short(int16_t value, VARTYPE type = VT_I2) {
    VARIANT v{};
    v.vt = type;
    v.iVal = value;
    return v;
}

TEST(VarnelleMembers, EveryDispatchIdOnceWithItsAccessors) {
    std::set<DISPID> ids;
    std::set<std::string> names;
    for (const VarnelleMember& m : VarnelleMembers()) {
        EXPECT_TRUE(ids.insert(m.id).second) << m.name;
        EXPECT_TRUE(names.insert(m.name).second) << m.name;
        // Compares pointers, so the lookup must return the table entry itself and not a copy.
        EXPECT_EQ(FindVarnelleMember(m.id), &m);
        EXPECT_EQ(m.get != nullptr, m.kind != MemberKind::Method) << m.name;
        EXPECT_EQ(m.put != nullptr, m.kind == MemberKind::Property) << m.name;
        EXPECT_EQ(m.call != nullptr, m.kind == MemberKind::Method) << m.name;
    }
    EXPECT_EQ(ids.size(), 24u);
    // Unknown ids give null.
    EXPECT_EQ(FindVarnelleMember(99), nullptr);
}

TEST(VarnelleMembers, PropertiesAndMethodsWorkThroughTheTable) {
    fixtures::ControlHost host;
    CVarnelle& control = *host.control;

    const VarnelleMember* volume = FindVarnelleMember(DISPID_VolumePercent);
    // 5000 is lowered to the maximum of 500.
    EXPECT_EQ(volume->put(control, Long(5000)), S_OK);
    VARIANT got{};
    EXPECT_EQ(volume->get(control, &got), S_OK);
    EXPECT_EQ(got.vt, VT_I4);
    EXPECT_EQ(got.lVal, 500) << "clamped as a direct put is";

    const VarnelleMember* input = FindVarnelleMember(DISPID_InputFile);
    OwnedBstr name("missing.wav");
    VARIANT text{};
    text.vt = VT_BSTR;
    text.bstrVal = name.get();
    EXPECT_EQ(input->put(control, text), S_OK);

    // ConvertToAmr(short, VARIANT_BOOL): both 16-bit, told apart by the table.
    const VarnelleMember* amr = FindVarnelleMember(DISPID_ConvertToAmr);
    ASSERT_EQ(amr->parameterCount, 2);
    EXPECT_EQ(amr->parameters[0], VT_I2);
    EXPECT_EQ(amr->parameters[1], VT_BOOL);
    // Here the arguments are in declaration order, with args[0] matching parameters[0], and not in
    // reverse rgvarg order.
    const VARIANT args[] = {Short(7), Short(0, VT_BOOL)};
    VARIANT result{};
    EXPECT_EQ(amr->call(control, args, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, 0) << "no such input";

    VARIANT error{};
    EXPECT_EQ(FindVarnelleMember(DISPID_LastErrorDesc)->get(control, &error), S_OK);
    OwnedBstr owned;
    *owned.Receive() = error.bstrVal;
    EXPECT_EQ(owned.Narrow(), "Cannot access input file.");
}

} // namespace
