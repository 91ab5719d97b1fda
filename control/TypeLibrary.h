#pragma once
// The type library DRELVOXLib 1.0, as data: the dual interface IVarnelle
// (from the member table), the event dispinterface _IVarnelleEvents and the
// coclass Varnelle. Its ITypeInfo/ITypeLib objects, the IDL text and the
// name lookup of IDispatch all read this one description.
#include <span>
#include <string>
#include <vector>

#include "control/Guids.h"
#include "platform/OleInterfaces.h"

struct VarnelleEvent {
    DISPID id;
    const char* name;
    const char* parameter; // its one long parameter; null when it has none
};

struct TypeFunction {
    DISPID id;
    INVOKEKIND invoke;
    std::string name;
    std::vector<VARTYPE> parameterTypes;
    std::vector<std::string> parameterNames;
    VARTYPE result; // VT_EMPTY: none
    std::string help;
};

struct TypeDescription {
    GUID guid;
    TYPEKIND kind;
    std::string name;
    std::string help;
    WORD flags;
    std::vector<TypeFunction> functions;
    // A coclass's interfaces with their IMPLTYPEFLAG_* flags.
    std::vector<std::pair<const TypeDescription*, int>> interfaces;
};

inline constexpr const char* kTypeLibraryName = "DRELVOXLib";
inline constexpr const char* kTypeLibraryHelp = "Drelvox 1.0 Type Library";
inline constexpr WORD kTypeLibraryMajor = 1;
inline constexpr WORD kTypeLibraryMinor = 0;

// In the library's order: IVarnelle, _IVarnelleEvents, Varnelle.
const TypeDescription* FindTypeDescription(REFGUID guid);

// Names to dispatch ids, ignoring case: the member first, then the names of
// its parameters (their 0-based positions). DISP_E_UNKNOWNNAME when any is
// unknown; those get DISPID_UNKNOWN.
HRESULT FindIdsOfNames(const TypeDescription& type, OLECHAR** names, UINT count, DISPID* ids);

HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info);
HRESULT LoadTypeLibrary(ITypeLib** library);

// The library as IDL source text: control/Drelvox.idl, which the Windows
// build compiles into the type library it embeds.
std::string TypeLibraryIdl();
