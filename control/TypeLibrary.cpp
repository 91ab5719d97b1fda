/*
 * Builds one static description of three types and serves it in three ways: as ITypeLib and
 * ITypeInfo objects, as a case-insensitive name-to-id lookup, and as IDL text. The dual interface
 * comes from the member table, the dispinterface from the event list, and the coclass points at
 * both. Types() builds the description on first use, and every object and function reads from it.
 * A type reference is simply a type's index in Types(). Each library and type-info object holds a
 * ModuleReference, so the library stays loaded while any of them lives.
 */
#include "control/TypeLibrary.h"

#include <new>

#include "control/CProxy_IVarnelleEvents.h"
#include "control/ServerModule.h"
#include "control/VarnelleMembers.h"

namespace {

// Called with no argument it yields null. In kEvents, __VA_OPT__ supplies the stringized parameter
// only for rows that have one, so OnConvertProgress gets "nPercentDone" and OnConvertBegin gets
// null.
constexpr const char* EventParameter(const char* name = nullptr) { return name; }

constexpr VarnelleEvent kEvents[] = {
#define DRELVOX_EVENT_ROW(id, Name, ...)                                                           \
    {DISPID_##Name, #Name, EventParameter(__VA_OPT__(#__VA_ARGS__))},
    DRELVOX_VARNELLE_EVENTS(DRELVOX_EVENT_ROW)
#undef DRELVOX_EVENT_ROW
};

// Passed to GetDocumentation, this asks for the type itself rather than one of its functions.
constexpr DISPID kNoMember = -1;

// A method becomes one INVOKE_FUNC entry. Anything else gets a getter, and only
// MemberKind::Property also gets a setter with the same id, one parameter "newVal" and no result.
// For example, VolumePercent (id 7) yields a get and a put, both id 7, while Duration yields only
// a get.
std::vector<TypeFunction> InterfaceFunctions() {
    std::vector<TypeFunction> functions;
    for (const VarnelleMember& m : VarnelleMembers()) {
        if (m.kind == MemberKind::Method) {
            TypeFunction f{
                m.id, INVOKE_FUNC, m.name, {}, {}, m.type, std::string("method ") + m.name};
            for (size_t i = 0; i < m.parameterCount; ++i) {
                f.parameterTypes.push_back(m.parameters[i]);
                f.parameterNames.push_back(m.parameterNames[i]);
            }
            functions.push_back(std::move(f));
            continue;
        }
        const std::string help = std::string("property ") + m.name;
        functions.push_back({m.id, INVOKE_PROPERTYGET, m.name, {}, {}, m.type, help});
        if (m.kind == MemberKind::Property)
            functions.push_back(
                {m.id, INVOKE_PROPERTYPUT, m.name, {m.type}, {"newVal"}, VT_EMPTY, help});
    }
    return functions;
}

// Events return nothing and take at most one parameter, always typed VT_I4.
std::vector<TypeFunction> EventFunctions() {
    std::vector<TypeFunction> functions;
    for (const VarnelleEvent& e : kEvents) {
        TypeFunction f{
            e.id, INVOKE_FUNC, e.name, {}, {}, VT_EMPTY, std::string("method ") + e.name};
        if (e.parameter) {
            f.parameterTypes.push_back(VT_I4);
            f.parameterNames.push_back(e.parameter);
        }
        functions.push_back(std::move(f));
    }
    return functions;
}

const std::vector<TypeDescription>& Types() {
    static const std::vector<TypeDescription> types = [] {
        std::vector<TypeDescription> list;
        // The coclass stores &list[0] and &list[1], so the vector must never reallocate after
        // that. Returning the vector moves its buffer, so the pointers stay valid inside the
        // static.
        list.reserve(3); // the coclass points at its neighbours
        list.push_back({IID_IVarnelle,
                        TKIND_DISPATCH,
                        "IVarnelle",
                        "IVarnelle Interface",
                        static_cast<WORD>(TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE),
                        InterfaceFunctions(),
                        {}});
        list.push_back({DIID__IVarnelleEvents,
                        TKIND_DISPATCH,
                        "_IVarnelleEvents",
                        "_IVarnelleEvents Interface",
                        TYPEFLAG_FDISPATCHABLE,
                        EventFunctions(),
                        {}});
        // The order 0, 1, 2 is relied on by reference numbers and by TypeLibraryIdl.
        list.push_back({CLSID_Varnelle,
                        TKIND_COCLASS,
                        "Varnelle",
                        "Drelvox Audio Conversion and Playback Control",
                        TYPEFLAG_FCANCREATE,
                        {},
                        {{&list[0], IMPLTYPEFLAG_FDEFAULT},
                         {&list[1], IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}});
        return list;
    }();
    return types;
}

// Case is folded for ASCII letters only; other characters must match exactly. Both strings must
// end together, so "volumepercent" matches VolumePercent but "Volume" does not.
bool SameName(const OLECHAR* wide, const std::string& name) {
    auto lower = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    size_t i = 0;
    for (; wide[i] && i < name.size(); ++i)
        if (lower(wide[i]) != lower(static_cast<unsigned char>(name[i])))
            return false;
    return !wide[i] && i == name.size();
}

BSTR Bstr(const std::string& text) { return NarrowToBstr(text); }

// Declared early because both CTypeLib and CTypeInfo hand out type infos by index.
HRESULT TypeInfoAt(size_t index, ITypeInfo** info);

class CTypeLib final : public ComObject<ITypeLib> {
  public:
    UINT GetTypeInfoCount() override { return static_cast<UINT>(Types().size()); }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override { return TypeInfoAt(index, info); }
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
        return ::GetTypeInfoOfGuid(guid, info);
    }
    // Allocated with new; ReleaseTLibAttr must be the only way it is freed.
    HRESULT GetLibAttr(TLIBATTR** attributes) override {
        if (!attributes)
            return E_POINTER;
        *attributes =
            new (std::nothrow) TLIBATTR{LIBID_DRELVOXLib, kTypeLibraryMajor, kTypeLibraryMinor};
        return *attributes ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetDocumentation(int index, BSTR* name, BSTR* docString, DWORD* helpContext,
                             BSTR* helpFile) override {
        // A negative index documents the library itself: -1 gives "DRELVOXLib", while 2 gives
        // "Varnelle". The help context is always 0 and the help file is always null.
        if (index >= static_cast<int>(Types().size()))
            return TYPE_E_ELEMENTNOTFOUND;
        const bool library = index < 0;
        if (name)
            *name = Bstr(library ? kTypeLibraryName : Types()[index].name);
        if (docString)
            *docString = Bstr(library ? kTypeLibraryHelp : Types()[index].help);
        if (helpContext)
            *helpContext = 0;
        if (helpFile)
            *helpFile = nullptr;
        return S_OK;
    }
    void ReleaseTLibAttr(TLIBATTR* attributes) override { delete attributes; }

  private:
    ModuleReference module;
};

class CTypeInfo final : public ComObject<ITypeInfo> {
  public:
    // Keeps a reference into the static Types(), so the description outlives every CTypeInfo.
    explicit CTypeInfo(const TypeDescription& type) : type(type) {}

    HRESULT GetTypeAttr(TYPEATTR** attributes) override {
        if (!attributes)
            return E_POINTER;
        *attributes = new (std::nothrow) TYPEATTR{
            // For the coclass this gives 0 functions and 2 implemented interfaces; the two
            // dispatch types have none.
            type.guid,
            type.kind,
            static_cast<WORD>(type.functions.size()),
            static_cast<WORD>(type.interfaces.size()),
            type.flags,
            kTypeLibraryMajor,
            kTypeLibraryMinor,
        };
        return *attributes ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetFuncDesc(UINT index, FUNCDESC** description) override {
        if (!description)
            return E_POINTER;
        if (index >= type.functions.size())
            return TYPE_E_ELEMENTNOTFOUND;
        const TypeFunction& f = type.functions[index];
        *description =
            new (std::nothrow) FUNCDESC{f.id, f.invoke, static_cast<short>(f.parameterTypes.size()),
                                        f.parameterTypes.data(), f.result};
        return *description ? S_OK : E_OUTOFMEMORY;
    }
    // Returns the member name, then its parameter names, up to max. ConvertToWav with max 2 gives
    // the name and nSamplesPerSec, with count 2. A property id finds its getter, which has no
    // parameters, so only the name comes back.
    HRESULT GetNames(DISPID member, BSTR* names, UINT max, UINT* count) override {
        if (!names || !count)
            return E_POINTER;
        *count = 0;
        const TypeFunction* f = Find(member);
        if (!f)
            return TYPE_E_ELEMENTNOTFOUND;
        if (max > 0)
            names[(*count)++] = Bstr(f->name);
        for (size_t i = 0; i < f->parameterNames.size() && *count < max; ++i)
            names[(*count)++] = Bstr(f->parameterNames[i]);
        return S_OK;
    }
    HRESULT GetRefTypeOfImplType(UINT index, DWORD* reference) override {
        if (!reference)
            return E_POINTER;
        if (index >= type.interfaces.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *reference = static_cast<DWORD>(type.interfaces[index].first - Types().data());
        return S_OK;
    }
    HRESULT GetImplTypeFlags(UINT index, int* flags) override {
        if (!flags)
            return E_POINTER;
        if (index >= type.interfaces.size())
            return TYPE_E_ELEMENTNOTFOUND;
        *flags = type.interfaces[index].second;
        return S_OK;
    }
    HRESULT GetIDsOfNames(OLECHAR** names, UINT count, DISPID* ids) override {
        return FindIdsOfNames(type, names, count, ids);
    }
    // The instance is the object's IDispatch, as dispinterfaces are called.
    HRESULT Invoke(void* instance, DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argumentError) override {
        if (!instance)
            return E_INVALIDARG;
        // The type info does no dispatching of its own: it forwards to the object's Invoke with
        // IID_NULL and the user-default locale.
        return static_cast<IDispatch*>(instance)->Invoke(
            member, IID_NULL, LOCALE_USER_DEFAULT, flags, params, result, exception, argumentError);
    }
    HRESULT GetDocumentation(DISPID member, BSTR* name, BSTR* docString, DWORD* helpContext,
                             BSTR* helpFile) override {
        // Any id other than kNoMember must name a function of this type. For a property, the
        // getter's help is found, which the setter shares.
        const TypeFunction* f = member == kNoMember ? nullptr : Find(member);
        if (member != kNoMember && !f)
            return TYPE_E_ELEMENTNOTFOUND;
        if (name)
            *name = Bstr(f ? f->name : type.name);
        if (docString)
            *docString = Bstr(f ? f->help : type.help);
        if (helpContext)
            *helpContext = 0;
        if (helpFile)
            *helpFile = nullptr;
        return S_OK;
    }
    HRESULT GetRefTypeInfo(DWORD reference, ITypeInfo** info) override {
        return TypeInfoAt(reference, info);
    }
    HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) override {
        if (index)
            *index = static_cast<UINT>(&type - Types().data());
        return library ? LoadTypeLibrary(library) : S_OK;
    }
    void ReleaseTypeAttr(TYPEATTR* attributes) override { delete attributes; }
    void ReleaseFuncDesc(FUNCDESC* description) override { delete description; }

  private:
    // Returns the first function with the id; for properties that is the getter, because it is
    // pushed before the setter.
    const TypeFunction* Find(DISPID member) const {
        for (const TypeFunction& f : type.functions)
            if (f.id == member)
                return &f;
        return nullptr;
    }

    const TypeDescription& type;
    ModuleReference module;
};

// Every call makes a new CTypeInfo; on an out-of-range index the output is left null.
HRESULT TypeInfoAt(size_t index, ITypeInfo** info) {
    if (!info)
        return E_POINTER;
    *info = nullptr;
    if (index >= Types().size())
        return TYPE_E_ELEMENTNOTFOUND;
    return HandNew(new (std::nothrow) CTypeInfo(Types()[index]), info);
}

// Any other VARTYPE, VT_EMPTY included, becomes "void".
const char* IdlType(VARTYPE type) {
    switch (type) {
    case VT_BSTR:
        return "BSTR";
    case VT_I2:
        return "short";
    case VT_I4:
        return "long";
    case VT_INT:
        return "int";
    case VT_BOOL:
        return "VARIANT_BOOL";
    default:
        return "void";
    }
}

// Keeps all but the first and last characters of GuidToString's text.
std::string Uuid(REFGUID guid) {
    const std::string text = GuidToString(guid);
    return text.substr(1, text.size() - 2);
}

// A put of VolumePercent gives "[propput, id(7), helpstring(\"property VolumePercent\")] HRESULT
// VolumePercent([in] long newVal);". Dispinterface entries drop "[in]", so OnConvertProgress
// becomes "void OnConvertProgress(long nPercentDone);".
std::string IdlFunction(const TypeFunction& f, bool dispinterface) {
    std::string text = "        [";
    if (f.invoke == INVOKE_PROPERTYGET)
        text += "propget, ";
    else if (f.invoke == INVOKE_PROPERTYPUT)
        text += "propput, ";
    text += "id(" + std::to_string(f.id) + "), helpstring(\"" + f.help + "\")] ";
    std::string parameters;
    auto add = [&](const std::string& parameter) {
        parameters += (parameters.empty() ? "" : ", ") + parameter;
    };
    // Accessors return HRESULT with the value as out-parameter; methods
    // return their value directly, so late-bound callers get it as the
    // call's result.
    if (f.invoke == INVOKE_FUNC) {
        text += std::string(IdlType(f.result)) + " ";
    } else {
        text += "HRESULT ";
        if (f.invoke == INVOKE_PROPERTYGET)
            add(std::string("[out, retval] ") + IdlType(f.result) + "* pVal");
    }
    for (size_t i = 0; i < f.parameterTypes.size(); ++i)
        add(std::string(dispinterface ? "" : "[in] ") + IdlType(f.parameterTypes[i]) + " " +
            f.parameterNames[i]);
    return text + f.name + "(" + parameters + ");\n";
}

} // namespace

// Linear search over the three types; returns null when none has the GUID.
const TypeDescription* FindTypeDescription(REFGUID guid) {
    for (const TypeDescription& type : Types())
        if (type.guid == guid)
            return &type;
    return nullptr;
}

HRESULT FindIdsOfNames(const TypeDescription& type, OLECHAR** names, UINT count, DISPID* ids) {
    // A count of 0 succeeds before the pointers are checked.
    if (count == 0)
        return S_OK;
    if (!names || !ids)
        return E_POINTER;
    // Every slot starts as DISPID_UNKNOWN, so a name that matches nothing is marked without
    // further work.
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    const TypeFunction* found = nullptr;
    for (const TypeFunction& f : type.functions) {
        // Only the first name picks the member; on a miss the function returns at once, with every
        // id still unknown.
        if (names[0] && SameName(names[0], f.name)) {
            found = &f;
            break;
        }
    }
    if (!found)
        return DISP_E_UNKNOWNNAME;
    ids[0] = found->id;
    bool all = true;
    // A parameter name maps to its 0-based position. {"convertToWav", "nChannels", "bogus"} gives
    // {16, 1, DISPID_UNKNOWN} and DISP_E_UNKNOWNNAME. The loop keeps going after a miss so that
    // every known name still gets its id.
    for (UINT i = 1; i < count; ++i) {
        for (size_t p = 0; p < found->parameterNames.size(); ++p)
            if (names[i] && SameName(names[i], found->parameterNames[p]))
                ids[i] = static_cast<DISPID>(p);
        all = all && ids[i] != DISPID_UNKNOWN;
    }
    return all ? S_OK : DISP_E_UNKNOWNNAME;
}

HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) {
    const TypeDescription* type = FindTypeDescription(guid);
    // On a miss the output is cleared when one is given; on a hit the GUID becomes an index for
    // TypeInfoAt.
    if (!type) {
        if (info)
            *info = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    return TypeInfoAt(static_cast<size_t>(type - Types().data()), info);
}

HRESULT LoadTypeLibrary(ITypeLib** library) {
    // Each call returns a new library object.
    return HandNew(new (std::nothrow) CTypeLib, library);
}

std::string TypeLibraryIdl() {
    const auto& types = Types();
    // Relies on the fixed order of Types(). The first two entries are the dual interface and the
    // dispinterface, listed by their functions.
    const TypeDescription& dual = types[0];
    const TypeDescription& events = types[1];
    const TypeDescription& coclass = types[2];
    // IDispatch comes from the system's declarations; the compiled library
    // refers to it in stdole2.tlb.
    std::string idl = "import \"oaidl.idl\";\n\n";
    idl += "[\n    uuid(" + Uuid(LIBID_DRELVOXLib) + "),\n    version(" +
           std::to_string(kTypeLibraryMajor) + "." + std::to_string(kTypeLibraryMinor) +
           "),\n    helpstring(\"" + kTypeLibraryHelp + "\")\n]\nlibrary " + kTypeLibraryName +
           "\n{\n    importlib(\"stdole2.tlb\");\n\n";
    idl += "    [\n        object,\n        uuid(" + Uuid(dual.guid) +
           "),\n        dual,\n        oleautomation,\n        helpstring(\"" + dual.help +
           "\"),\n        pointer_default(unique)\n    ]\n    interface " + dual.name +
           " : IDispatch\n    {\n";
    for (const TypeFunction& f : dual.functions)
        idl += IdlFunction(f, false);
    idl += "    };\n\n";
    idl += "    [\n        uuid(" + Uuid(events.guid) + "),\n        helpstring(\"" + events.help +
           "\")\n    ]\n    dispinterface " + events.name +
           "\n    {\n    properties:\n    methods:\n";
    for (const TypeFunction& f : events.functions)
        idl += IdlFunction(f, true);
    idl += "    };\n\n";
    idl += "    [\n        uuid(" + Uuid(coclass.guid) + "),\n        helpstring(\"" +
           coclass.help + "\")\n    ]\n    coclass " + coclass.name + "\n    {\n";
    // Each coclass entry is marked default, and "source" is added from its flags. Whether it is
    // written as an interface or a dispinterface depends on TYPEFLAG_FDUAL: "[default] interface
    // IVarnelle;" and "[default, source] dispinterface _IVarnelleEvents;".
    for (const auto& [type, flags] : coclass.interfaces)
        idl += std::string("        [default") + (flags & IMPLTYPEFLAG_FSOURCE ? ", source" : "") +
               "] " + (type->flags & TYPEFLAG_FDUAL ? "interface " : "dispinterface ") +
               type->name + ";\n";
    idl += "    };\n};\n";
    return idl;
}
