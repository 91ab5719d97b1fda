/*
 * Tests the type information that the control publishes. The member table must follow the
 * interface slot order. IVarnelle must be dual, with separate get and put functions. The coclass
 * must name its default interface and its event source. The generated IDL must contain the
 * expected declarations and must equal the checked-in Drelvox.idl byte for byte.
 */
#include "control/TypeLibrary.h"

#include <gtest/gtest.h>

#include "control/OwnedBstr.h"
#include "control/VarnelleMembers.h"
#include "support/AudioFixtures.h"

namespace {

TEST(TypeLibrary, TheInterfaceHasTheMembersInSlotOrderWithAccessorPairs) {
    // Slot order is not sorted by id: 36 comes before 31.
    const DISPID slotOrder[] = {1,  2,  3,  7,  8,  9,  10, 12, 13, 14, 16, 17,
                                18, 19, 20, 21, 22, 36, 31, 33, 34, 35, 37, 38};
    std::vector<DISPID> members;
    for (const VarnelleMember& m : VarnelleMembers())
        members.push_back(m.id);
    EXPECT_EQ(members, std::vector<DISPID>(std::begin(slotOrder), std::end(slotOrder)));

    ComPtr<ITypeInfo> info;
    ASSERT_EQ(GetTypeInfoOfGuid(IID_IVarnelle, info.put()), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FDUAL);
    // The 24 members plus one put function for each of the six settable properties make 30
    // functions.
    EXPECT_EQ(attributes->cFuncs, 24 + 6) << "six properties can be put";
    info->ReleaseTypeAttr(attributes);

    BSTR names[5] = {};
    UINT count = 0;
    // GetNames gives the member name first, then its parameter names. A count of 3 means two
    // parameters, and the caller frees each name.
    ASSERT_EQ(info->GetNames(DISPID_ConvertToAmr, names, 5, &count), S_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(BstrToNarrow(names[0]), "ConvertToAmr");
    EXPECT_EQ(BstrToNarrow(names[2]), "bDTX");
    for (UINT i = 0; i < count; ++i)
        SysFreeString(names[i]);
}

TEST(TypeLibrary, TheCoclassNamesItsDefaultInterfaceAndEventSource) {
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(GetTypeInfoOfGuid(CLSID_Varnelle, coclass.put()), S_OK);
    GUID found[2]{};
    int flags[2]{};
    for (UINT i = 0; i < 2; ++i) {
        DWORD reference = 0;
        ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &reference), S_OK);
        // The flags tell the default interface apart from the default event source.
        coclass->GetImplTypeFlags(i, &flags[i]);
        ComPtr<ITypeInfo> implemented;
        ASSERT_EQ(coclass->GetRefTypeInfo(reference, implemented.put()), S_OK);
        TYPEATTR* attributes = nullptr;
        implemented->GetTypeAttr(&attributes);
        found[i] = attributes->guid;
        implemented->ReleaseTypeAttr(attributes);
    }
    EXPECT_EQ(found[0], IID_IVarnelle);
    EXPECT_EQ(flags[0], IMPLTYPEFLAG_FDEFAULT);
    EXPECT_EQ(found[1], DIID__IVarnelleEvents);
    EXPECT_EQ(flags[1], IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);

    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadTypeLibrary(library.put()), S_OK);
    OwnedBstr name, help;
    // Index -1 asks for the documentation of the library itself.
    library->GetDocumentation(-1, name.Receive(), help.Receive(), nullptr, nullptr);
    EXPECT_EQ(name.Narrow(), "DRELVOXLib");
    EXPECT_EQ(help.Narrow(), "Drelvox 1.0 Type Library");
}

TEST(TypeLibrary, TheIdlDeclaresMethodsWithTheirValueAsResult) {
    const std::string idl = TypeLibraryIdl();
    // Each line must appear verbatim. Methods such as ConvertToOgg return VARIANT_BOOL directly
    // rather than through an [out, retval] parameter.
    for (const char* line : {
             "library DRELVOXLib",
             "version(1.0)",
             "interface IVarnelle : IDispatch",
             "[propget, id(3), helpstring(\"property LastErrorDesc\")] HRESULT "
             "LastErrorDesc([out, retval] BSTR* pVal);",
             "[propput, id(7), helpstring(\"property VolumePercent\")] HRESULT "
             "VolumePercent([in] long newVal);",
             "[id(17), helpstring(\"method ConvertToOgg\")] VARIANT_BOOL ConvertToOgg([in] long "
             "nSamplesPerSec, [in] short nChannels, [in] int nQuality);",
             "[id(13), helpstring(\"method CancelConversion\")] void CancelConversion();",
             "dispinterface _IVarnelleEvents",
             "[id(6), helpstring(\"method OnPlayPosition\")] void OnPlayPosition(long nTimeMSec);",
             "[default, source] dispinterface _IVarnelleEvents;",
         })
        EXPECT_NE(idl.find(line), std::string::npos) << line;
    // No propput may carry LastErrorDesc's id, 3.
    EXPECT_EQ(idl.find("propput, id(3)"), std::string::npos) << "LastErrorDesc is read-only";
}

// The file the Windows build compiles into the embedded library is this
// text; regenerate it with `drelvox typelib > control/Drelvox.idl`.
TEST(TypeLibrary, TheIdlFileIsTheLibraryAsData) {
    // The comparison is byte for byte, so any change to the generated text needs the file
    // regenerated.
    EXPECT_EQ(fixtures::ReadBytes(fixtures::SourceDir() + "/control/Drelvox.idl"),
              TypeLibraryIdl());
}

} // namespace
