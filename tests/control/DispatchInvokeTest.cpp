/*
 * Tests the late-bound call path of the control. CoerceVariant turns an argument VARIANT into the
 * type a member declares, or gives the automation error code. IDispatch::Invoke and GetIDsOfNames
 * are called on an object made by CVarnelleObject::Create. CallByName reports each call in a
 * DispatchOutcome: the HRESULT, the returned value and argumentError. The cases fix rounding,
 * overflow, by-reference unwrapping, argument indexes in rgvarg order, case-blind names and the
 * declared result types.
 */
#include "control/DispatchInvoke.h"

#include <gtest/gtest.h>

#include "control/CVarnelleObject.h"
#include "support/DispatchCalls.h"

namespace {

using namespace fixtures;

// Holds one control created with no outer object and asked for IDispatch. The destructor drops
// that reference, so each test works on a fresh control.
struct Object {
    IDispatch* dispatch = nullptr;
    Object() {
        CVarnelleObject::Create(nullptr, IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    }
    ~Object() { dispatch->Release(); }
};

TEST(DispatchInvoke, ValuesAreConvertedBetweenTheAutomationTypes) {
    const OwnedBstr text250("  250 "), textTrue("True"), textWord("twelve"), textBig("70000"),
        textHalf("12.5"), textExponent("1e3"), textInfinite("-inf"), textHuge("1e400");
    // Variables that the ByRef variants below point into. They must outlive every case that reads
    // them.
    LONG variableLong = 44100;
    int16_t variableShort = 2;
    VARIANT_BOOL variableBool = VARIANT_TRUE;
    double variableReal = 16.0;
    BSTR variableText = text250.get();
    VARIANT variableVariant = Short(8), variableVariantText = Text(textTrue);
    // Reached through ByRef(VT_VARIANT), this becomes a reference to a reference, which coercion
    // refuses with DISP_E_TYPEMISMATCH.
    VARIANT variableByRef = ByRef(VT_I4, &variableLong); // never twice by reference
    struct Case {
        VARIANT from;
        VARTYPE to;
        HRESULT result;
        int64_t number; // for a number result
    };
    // On S_OK the number is read from lVal for VT_I4 and from iVal otherwise. Worked values: 40000
    // exceeds the short maximum of 32767. Currency 25000 is 2.5 and rounds to the even 2. "True"
    // converts only to VT_BOOL. A VT_BOOL by reference reads as -1 because VARIANT_TRUE is -1.
    const Case cases[] = {
        {Long(250), VT_I2, S_OK, 250},
        {Short(-7), VT_I4, S_OK, -7},
        {Text(text250), VT_I4, S_OK, 250},
        {Text(textTrue), VT_BOOL, S_OK, VARIANT_TRUE},
        {Long(5), VT_BOOL, S_OK, VARIANT_TRUE},
        {Long(0), VT_BOOL, S_OK, VARIANT_FALSE},
        {VARIANT{}, VT_I4, S_OK, 0},
        {Long(40000), VT_I2, DISP_E_OVERFLOW, 0},
        {Text(textBig), VT_I2, DISP_E_OVERFLOW, 0},
        {Text(textWord), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {Text(textTrue), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {Short(1, VT_VARIANT), VT_I4, DISP_E_TYPEMISMATCH, 0},
        // Reals round half to even; text may hold a fraction or exponent.
        {Real(2.5), VT_I4, S_OK, 2},
        {Real(3.5), VT_I4, S_OK, 4},
        {Real(-2.5), VT_I2, S_OK, -2},
        {Real(0.25), VT_BOOL, S_OK, VARIANT_TRUE},
        {Real(0.0), VT_BOOL, S_OK, VARIANT_FALSE},
        {Real(3e9), VT_I4, DISP_E_OVERFLOW, 0},
        {Text(textHalf), VT_I4, S_OK, 12},
        {Text(textExponent), VT_I2, S_OK, 1000},
        {Text(textInfinite), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {Text(textHuge), VT_I4, DISP_E_OVERFLOW, 0},
        // The other widths and currency (units of 1/10000).
        {Short(200, VT_UI1), VT_I2, S_OK, 200},
        {Wide(int64_t{1} << 40, VT_I8), VT_I4, DISP_E_OVERFLOW, 0},
        {Wide(25000, VT_CY), VT_I4, S_OK, 2},
        // By reference: the caller's variable, typed or a whole variant.
        {ByRef(VT_I4, &variableLong), VT_I4, S_OK, 44100},
        {ByRef(VT_I2, &variableShort), VT_I4, S_OK, 2},
        {ByRef(VT_BOOL, &variableBool), VT_I4, S_OK, -1},
        {ByRef(VT_R8, &variableReal), VT_I2, S_OK, 16},
        {ByRef(VT_BSTR, &variableText), VT_I2, S_OK, 250},
        {ByRef(VT_VARIANT, &variableVariant), VT_I2, S_OK, 8},
        {ByRef(VT_VARIANT, &variableVariantText), VT_BOOL, S_OK, VARIANT_TRUE},
        {ByRef(VT_VARIANT, &variableByRef), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {ByRef(VT_I4, nullptr), VT_I4, DISP_E_TYPEMISMATCH, 0},
        // Nothing a member takes.
        {Short(0, VT_NULL), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {Short(0, VT_DISPATCH), VT_BSTR, DISP_E_TYPEMISMATCH, 0},
        {Short(0, VT_ERROR), VT_I4, DISP_E_TYPEMISMATCH, 0},
    };
    for (const Case& c : cases) {
        CoercedValue into;
        // The target type is printed so that a failing row can be found.
        EXPECT_EQ(CoerceVariant(c.from, c.to, into), c.result) << "to " << c.to;
        // On failure the contents of into are not checked.
        if (c.result != S_OK)
            continue;
        EXPECT_EQ(into.value.vt, c.to);
        // VARIANT_BOOL shares the 16-bit union slot with iVal, so VT_BOOL results are read through
        // iVal as well.
        EXPECT_EQ(c.to == VT_I4 ? into.value.lVal : into.value.iVal, c.number);
    }
    CoercedValue text;
    // Conversion to VT_BSTR gives the decimal text of the number.
    ASSERT_EQ(CoerceVariant(Long(-42), VT_BSTR, text), S_OK);
    EXPECT_EQ(BstrToNarrow(text.value.bstrVal), "-42");
    // A VT_BOOL true prints as -1, not True. An empty VARIANT prints as an empty string. Text by
    // reference keeps its spaces, because trimming happens only when text is parsed as a number.
    const struct {
        VARIANT from;
        const char* text;
    } texts[] = {
        {Real(1.5), "1.5"},
        {Short(VARIANT_TRUE, VT_BOOL), "-1"},
        {VARIANT{}, ""},
        {ByRef(VT_BSTR, &variableText), "  250 "},
        {ByRef(VT_VARIANT, &variableVariant), "8"},
    };
    for (const auto& c : texts) {
        CoercedValue into;
        ASSERT_EQ(CoerceVariant(c.from, VT_BSTR, into), S_OK) << c.text;
        EXPECT_EQ(BstrToNarrow(into.value.bstrVal), c.text);
    }
}

// VBScript passes variables by reference and literals as the narrowest
// type that holds them; every argument of a call reaches its member.
TEST(DispatchInvoke, ScriptArgumentsByReferenceReachTheMembers) {
    Object object;
    const OwnedBstr name("/no/such/input.wav"), sixteen("16");
    BSTR nameVariable = name.get();
    LONG volume = 250;
    // The real is passed through a variant reference. It reads back below as 1500, so 1500.4 is
    // rounded to a whole number.
    VARIANT selection = Real(1500.4);
    DispatchOutcome out;
    CallByName(object.dispatch, "InputFile", DISPATCH_PROPERTYPUT, {ByRef(VT_BSTR, &nameVariable)},
               out);
    EXPECT_EQ(out.result, S_OK);
    // These results are not checked here; the reads below show that each put arrived.
    CallByName(object.dispatch, "VolumePercent", DISPATCH_PROPERTYPUT, {ByRef(VT_I4, &volume)},
               out);
    CallByName(object.dispatch, "SelectionBegin", DISPATCH_PROPERTYPUT,
               {ByRef(VT_VARIANT, &selection)}, out);

    const struct {
        const char* name;
        const char* text;
        LONG number;
    } reads[] = {
        {"InputFile", "/no/such/input.wav", 0},
        {"VolumePercent", nullptr, 250},
        {"SelectionBegin", nullptr, 1500},
    };
    // InputFile is compared as text and the others through lVal.
    for (const auto& r : reads) {
        DispatchOutcome got;
        CallByName(object.dispatch, r.name, DISPATCH_PROPERTYGET, {}, got);
        EXPECT_EQ(got.result, S_OK) << r.name;
        if (r.text)
            EXPECT_EQ(got.TextValue(), r.text);
        else
            EXPECT_EQ(got.value.lVal, r.number) << r.name;
    }

    // A double, a short and a variant holding the text "16", each by reference, for the three
    // parameters of ConvertToWav.
    double rate = 8000;
    int16_t channels = 1;
    VARIANT bits = Text(sixteen);
    DispatchOutcome call, error;
    CallByName(object.dispatch, "ConvertToWav", DISPATCH_METHOD,
               {ByRef(VT_R8, &rate), ByRef(VT_I2, &channels), ByRef(VT_VARIANT, &bits)}, call);
    EXPECT_EQ(call.result, S_OK) << "every argument converted";
    EXPECT_EQ(call.value.vt, VT_BOOL);
    // The dispatch succeeds, but the method returns false because the input file named earlier
    // does not exist.
    EXPECT_EQ(call.value.boolVal, 0);
    CallByName(object.dispatch, "LastErrorDesc", DISPATCH_PROPERTYGET, {}, error);
    EXPECT_EQ(error.TextValue(), "Cannot access input file.") << "the name arrived";

    // A VT_NULL behind a variant reference is refused. Counted from the last argument as rgvarg
    // counts, the middle argument is index 1.
    VARIANT null = Short(0, VT_NULL);
    CallByName(object.dispatch, "ConvertToWav", DISPATCH_METHOD,
               {ByRef(VT_R8, &rate), ByRef(VT_VARIANT, &null), Short(16)}, call);
    EXPECT_EQ(call.result, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(call.argumentError, 1u);
}

TEST(DispatchInvoke, BadCallsGiveTheirCodeAndTheBadArgument) {
    Object object;
    const OwnedBstr word("loud");
    struct Case {
        const char* name;
        WORD flags;
        std::vector<VARIANT> args;
        HRESULT result;
        UINT argumentError; // in rgvarg order: the last argument is 0
    };
    // ~0u marks rows that blame no argument. Two arguments for three parameters is
    // DISP_E_BADPARAMCOUNT. "loud" as the second of three arguments is index 1. 1 << 20 is
    // 1048576, too large for ConvertToAmr's short, and as the first of two arguments it is index
    // 1. A put on a read-only property, or a get or put on a method, is DISP_E_MEMBERNOTFOUND.
    const Case cases[] = {
        {"NoSuchMember", DISPATCH_METHOD, {}, DISP_E_UNKNOWNNAME, ~0u},
        {"ConvertToWav", DISPATCH_METHOD, {Long(8000), Short(1)}, DISP_E_BADPARAMCOUNT, ~0u},
        {"ConvertToWav",
         DISPATCH_METHOD,
         {Long(8000), Text(word), Short(16)},
         DISP_E_TYPEMISMATCH,
         1},
        {"ConvertToAmr", DISPATCH_METHOD, {Long(1 << 20), Short(0, VT_BOOL)}, DISP_E_OVERFLOW, 1},
        {"VolumePercent", DISPATCH_PROPERTYPUT, {Text(word)}, DISP_E_TYPEMISMATCH, 0},
        {"LastErrorDesc", DISPATCH_PROPERTYPUT, {Text(word)}, DISP_E_MEMBERNOTFOUND, ~0u},
        {"Duration", DISPATCH_PROPERTYPUT, {Long(5)}, DISP_E_MEMBERNOTFOUND, ~0u},
        {"PlayStart", DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND, ~0u},
        {"PlayStart", DISPATCH_PROPERTYPUT, {Long(1)}, DISP_E_MEMBERNOTFOUND, ~0u},
        {"VolumePercent", DISPATCH_PROPERTYGET, {Long(1)}, DISP_E_BADPARAMCOUNT, ~0u},
    };
    for (const Case& c : cases) {
        DispatchOutcome out;
        CallByName(object.dispatch, c.name, c.flags, c.args, out);
        EXPECT_EQ(out.result, c.result) << c.name;
        EXPECT_EQ(out.argumentError, c.argumentError) << c.name;
        // A failed call returns no value.
        EXPECT_EQ(out.value.vt, VT_EMPTY) << c.name;
    }

    // Unknown ids, interfaces and named arguments.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result{};
    // Dispatch id 99 matches no member.
    EXPECT_EQ(
        object.dispatch->Invoke(99, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
        DISP_E_MEMBERNOTFOUND);
    // A riid other than IID_NULL is refused even when the id is valid.
    EXPECT_EQ(object.dispatch->Invoke(DISPID_PlayStart, IID_IDispatch, 0, DISPATCH_METHOD, &none,
                                      &result, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    VARIANT arg = Long(5);
    DISPID named = 0;
    // DISPPARAMS holds rgvarg, rgdispidNamedArgs, cArgs and cNamedArgs. One named argument is
    // enough for DISP_E_NONAMEDARGS.
    DISPPARAMS withName{&arg, &named, 1, 1};
    EXPECT_EQ(object.dispatch->Invoke(DISPID_SetPlayPosition, IID_NULL, 0, DISPATCH_METHOD,
                                      &withName, &result, nullptr, nullptr),
              DISP_E_NONAMEDARGS);
}

TEST(DispatchInvoke, NamesIgnoreCaseAndResultsKeepTheirDeclaredTypes) {
    Object object;
    // The names come in mixed case. NBITRATE names a parameter of ConvertToMp3, and nRate names
    // none.
    std::u16string member = u"convertTOmp3", parameter = u"NBITRATE", wrong = u"nRate";
    OLECHAR* names[] = {member.data(), parameter.data()};
    DISPID ids[2] = {};
    // The first name is looked up as a member; the others are looked up among that member's
    // parameters.
    EXPECT_EQ(object.dispatch->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
    EXPECT_EQ(ids[0], DISPID_ConvertToMp3);
    EXPECT_EQ(ids[1], 2);
    names[1] = wrong.data();
    EXPECT_EQ(object.dispatch->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
    // Only the slot of the unknown name is set to DISPID_UNKNOWN.
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);

    const OwnedBstr yes("True"), seven("7");
    DispatchOutcome put, loop, volume, failed, error;
    // Any nonzero long counts as true when put, so -1 sets looping.
    CallByName(object.dispatch, "PlayLoop", DISPATCH_PROPERTYPUT, {Long(-1)}, put);
    CallByName(object.dispatch, "PlayLoop", DISPATCH_PROPERTYGET, {}, loop);
    EXPECT_EQ(loop.value.vt, VT_BOOL);
    EXPECT_EQ(loop.value.boolVal, 1) << "1 for true, not VARIANT_TRUE";
    // "7" is coerced to a long, and the put raises it to 10. Seven therefore lies below the range
    // that VolumePercent accepts.
    CallByName(object.dispatch, "VolumePercent", DISPATCH_PROPERTYPUT, {Text(seven)}, put);
    CallByName(object.dispatch, "VolumePercent", DISPATCH_PROPERTYGET, {}, volume);
    EXPECT_EQ(volume.value.vt, VT_I4);
    EXPECT_EQ(volume.value.lVal, 10) << "a text number, clamped like any put";
    // No input file: the method says 0, and why.
    CallByName(object.dispatch, "ConvertToAmr", DISPATCH_METHOD, {Text(seven), Text(yes)}, failed);
    EXPECT_EQ(failed.result, S_OK);
    EXPECT_EQ(failed.value.vt, VT_BOOL);
    EXPECT_EQ(failed.value.boolVal, 0);
    CallByName(object.dispatch, "LastErrorDesc", DISPATCH_PROPERTYGET, {}, error);
    // No InputFile was put on this object, so the message differs from the missing-file one above.
    EXPECT_EQ(error.TextValue(), "Unable to determine decoder for input file.");
}

} // namespace
