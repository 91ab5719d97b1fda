// drelvox._host: the native half of the Python scripting host. It does what
// a script host does with an in-process control: finds the class of a
// ProgID in the registry, loads the server named there, asks its class
// factory for an object, and from then on speaks to it only through
// IDispatch (names through GetIDsOfNames, calls through Invoke) and, for
// events, through a connection point with a sink of its own. The Python
// half (__init__.py) gives it the familiar attribute syntax.
#include <dlfcn.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "control/Guids.h"
#include "control/OwnedBstr.h"
#include "control/SinkDispatch.h"
#include "platform/ComTypes.h"
#include "platform/OleInterfaces.h"
#include "platform/Registry.h"

namespace py = pybind11;

namespace {

constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x8004018Bu);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);

using GetClassObjectFn = HRESULT (*)(const GUID&, const IID&, void**);
using PumpFn = int (*)(uint32_t);
using UseAudioDeviceFn = void (*)(const char*);
using CanUnloadNowFn = HRESULT (*)();

// Servers stay loaded for the life of the process, as objects of theirs may
// live anywhere in the script.
struct Server {
    void* handle = nullptr;
    GetClassObjectFn getClassObject = nullptr;
    PumpFn pump = nullptr;
    UseAudioDeviceFn useAudioDevice = nullptr;
    CanUnloadNowFn canUnloadNow = nullptr;
};
std::map<std::string, Server>& Servers() {
    static auto* servers = new std::map<std::string, Server>;
    return *servers;
}
HRESULT LoadServer(const std::string& path, Server** out) {
    auto found = Servers().find(path);
    if (found == Servers().end()) {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return CO_E_DLLNOTFOUND;
        Server server{handle,
                      reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject")),
                      reinterpret_cast<PumpFn>(dlsym(handle, "DrelvoxPumpMessages")),
                      reinterpret_cast<UseAudioDeviceFn>(dlsym(handle, "DrelvoxUseAudioDevice")),
                      reinterpret_cast<CanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"))};
        if (!server.getClassObject)
            return CO_E_ERRORINDLL;
        found = Servers().emplace(path, server).first;
    }
    *out = &found->second;
    return S_OK;
}

// Python text <-> UTF-16. Lone surrogates pass, as names that are not
// UTF-8 travel as U+DC80..U+DCFF both in the control and in Python's
// surrogate-escaped file names.
std::u16string ToWide(const py::handle& text) {
    py::object bytes = py::reinterpret_steal<py::object>(
        PyUnicode_AsEncodedString(text.ptr(), "utf-16-le", "surrogatepass"));
    if (!bytes)
        throw py::error_already_set();
    const std::string raw = py::bytes(bytes);
    std::u16string wide(raw.size() / 2, u'\0');
    std::memcpy(wide.data(), raw.data(), wide.size() * 2);
    return wide;
}

py::str FromWide(const OLECHAR* text, size_t length) {
    PyObject* decoded =
        PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text),
                              static_cast<Py_ssize_t>(length * 2), "surrogatepass", nullptr);
    if (!decoded)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

py::object FromVariant(const VARIANT& v) {
    switch (v.vt) {
    case VT_BOOL:
        return py::bool_(v.boolVal != 0);
    case VT_I2:
        return py::int_(v.iVal);
    case VT_I4:
    case VT_INT:
        return py::int_(v.lVal);
    case VT_UI4:
        return py::int_(v.ulVal);
    case VT_BSTR:
        return FromWide(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal));
    default:
        return py::none();
    }
}

// Fills `v` from a Python value; a string is allocated and owned by `v`.
void ToVariant(const py::handle& value, VARIANT& v) {
    VariantInit(&v);
    if (value.is_none())
        return;
    if (py::isinstance<py::bool_>(value)) {
        v.vt = VT_BOOL;
        v.boolVal = value.cast<bool>() ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (py::isinstance<py::int_>(value)) {
        const long long number = value.cast<long long>();
        if (number < INT32_MIN || number > INT32_MAX)
            throw py::value_error("integer does not fit in a 32-bit argument");
        v.vt = VT_I4;
        v.lVal = static_cast<LONG>(number);
    } else if (py::isinstance<py::str>(value)) {
        const std::u16string wide = ToWide(value);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    } else {
        throw py::type_error("arguments are bool, int, str or None");
    }
}

// The sink of a connection point: hands each event to the handler's
// method of the event's name, with its arguments. Holds the handler weakly,
// so that the handler (which holds the object, which holds the sink) can go.
class EventSink final : public SinkDispatch {
  public:
    EventSink(py::handle handler, const IID& source, std::map<DISPID, std::string> names)
        : handler(py::weakref(handler)), source(source), names(std::move(names)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == source) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override {
        const ULONG left = --references;
        if (left == 0) {
            py::gil_scoped_acquire gil;
            delete this;
        }
        return left;
    }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        py::gil_scoped_acquire gil;
        const auto name = names.find(member);
        py::object target = handler();
        if (name == names.end() || target.is_none())
            return S_OK;
        try {
            py::object method = py::getattr(target, name->second.c_str(), py::none());
            if (method.is_none())
                return S_OK;
            py::tuple args(params ? params->cArgs : 0);
            for (UINT i = 0; params && i < params->cArgs; ++i)
                args[i] = FromVariant(params->rgvarg[params->cArgs - 1 - i]);
            method(*args);
        } catch (py::error_already_set& error) {
            // The control goes on; Python reports the handler's failure.
            error.discard_as_unraisable(name->second.c_str());
            return DISP_E_EXCEPTION;
        }
        return S_OK;
    }

  private:
    ~EventSink() = default;
    ULONG references = 1;
    py::weakref handler;
    const IID source; // the outgoing interface this sink stands for
    std::map<DISPID, std::string> names;
};

class DispatchObject;
// The objects this host holds, so that the interpreter's exit can end their
// jobs.
std::set<DispatchObject*>& LiveObjects() {
    static auto* objects = new std::set<DispatchObject*>;
    return *objects;
}

// Pumps the server's messages until none of its objects and workers is
// left: a stopped job's worker finishes its file, then sends its done
// message here. Bounded, so a hung worker cannot hold the interpreter.
void WaitForServer(const Server* server) {
    if (!server || !server->canUnloadNow || !server->pump)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    py::gil_scoped_release unlocked; // event handlers take it back
    while (server->canUnloadNow() != S_OK && std::chrono::steady_clock::now() < deadline)
        server->pump(20);
}

// One object reached through IDispatch.
class DispatchObject {
  public:
    DispatchObject(ComPtr<IDispatch> object, const Server* server)
        : dispatch(std::move(object)), server(server) {
        dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, typeInfo.put());
        LiveObjects().insert(this);
    }
    DispatchObject(const DispatchObject&) = delete;
    DispatchObject& operator=(const DispatchObject&) = delete;
    // The script is done with the object: a job it left running would be
    // cut off by the interpreter's exit, so it is stopped, and its file
    // finished, now.
    ~DispatchObject() {
        if (!dispatch)
            return; // closed at the interpreter's exit
        Close();
        // With other objects alive the server never looks idle; their jobs
        // are waited for with them, at the latest at the exit.
        if (LiveObjects().empty())
            WaitForServer(server);
    }

    // Stops the object's job (the command's way on a stop signal: the
    // encoder still finishes the file) and lets the object go; later calls
    // fail.
    void Close() {
        if (!dispatch)
            return;
        LiveObjects().erase(this);
        Disconnect();
        if (const py::object stop = IdOf("CancelConversion"); !stop.is_none()) {
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            dispatch->Invoke(stop.cast<DISPID>(), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                             &none, nullptr, nullptr, nullptr);
        }
        typeInfo.reset();
        dispatch.reset();
    }

    // At the interpreter's exit: every object still held is closed, then
    // the workers are waited for.
    static void CloseAll() {
        const Server* server = nullptr;
        while (!LiveObjects().empty()) {
            DispatchObject* object = *LiveObjects().begin();
            server = object->server;
            object->Close();
        }
        WaitForServer(server);
    }

    // None when the object has no member of that name.
    py::object IdOf(const std::string& name) {
        if (!dispatch)
            return py::none();
        const auto cached = ids.find(name);
        if (cached != ids.end())
            return py::int_(cached->second);
        std::u16string wide = ToWide(py::str(name));
        OLECHAR* names[] = {wide.data()};
        DISPID id = DISPID_UNKNOWN;
        if (Failed(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)))
            return py::none();
        ids.emplace(name, id);
        return py::int_(id);
    }

    // "method", "property", "readonly", or "" when the type information
    // does not say.
    std::string KindOf(DISPID id) {
        if (!typeInfo)
            return "";
        bool get = false, put = false, method = false;
        TYPEATTR* attributes = nullptr;
        if (Failed(typeInfo->GetTypeAttr(&attributes)))
            return "";
        for (UINT i = 0; i < attributes->cFuncs; ++i) {
            FUNCDESC* f = nullptr;
            if (Failed(typeInfo->GetFuncDesc(i, &f)))
                continue;
            if (f->memid == id) {
                get = get || f->invkind == INVOKE_PROPERTYGET;
                put = put || f->invkind == INVOKE_PROPERTYPUT;
                method = method || f->invkind == INVOKE_FUNC;
            }
            typeInfo->ReleaseFuncDesc(f);
        }
        typeInfo->ReleaseTypeAttr(attributes);
        return method ? "method" : put ? "property" : get ? "readonly" : "";
    }

    // (HRESULT, value, index of the bad argument or None). Arguments first
    // first; a put passes its one value.
    py::tuple Invoke(DISPID id, WORD flags, const py::tuple& args) {
        if (!dispatch)
            return py::make_tuple(E_UNEXPECTED, py::none(), py::none());
        std::vector<VARIANT> values(args.size());
        struct Clear {
            std::vector<VARIANT>& values;
            ~Clear() {
                for (VARIANT& v : values)
                    VariantClear(&v);
            }
        } clear{values};
        for (size_t i = 0; i < args.size(); ++i)
            ToVariant(args[i], values[args.size() - 1 - i]); // rgvarg: last first
        DISPID putId = DISPID_PROPERTYPUT;
        const bool put = flags & DISPATCH_PROPERTYPUT;
        DISPPARAMS params{values.data(), put ? &putId : nullptr, static_cast<UINT>(values.size()),
                          put ? 1u : 0u};
        VARIANT result;
        VariantInit(&result);
        UINT argumentError = ~0u;
        const HRESULT hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                            &result, nullptr, &argumentError);
        py::object value = FromVariant(result);
        VariantClear(&result);
        py::object bad = py::none();
        if (argumentError != ~0u)
            bad = py::int_(args.size() - 1 - argumentError); // back to first-first
        return py::make_tuple(hr, value, bad);
    }

    // Connects `handler` to the object's default source interface; the
    // HRESULT of the attempt.
    HRESULT Connect(py::handle handler) {
        Disconnect();
        if (!dispatch)
            return E_UNEXPECTED;
        ComPtr<IProvideClassInfo2> classInfo;
        ComPtr<IConnectionPointContainer> container;
        ComPtr<ITypeInfo> coclass;
        ComPtr<ITypeInfo> source;
        HRESULT hr = dispatch.As(IID_IProvideClassInfo2, classInfo);
        GUID sourceIid{};
        if (Succeeded(hr))
            hr = classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &sourceIid);
        if (Succeeded(hr))
            hr = classInfo->GetClassInfo(coclass.put());
        if (Succeeded(hr))
            hr = SourceTypeInfo(coclass.get(), source.put());
        std::map<DISPID, std::string> names;
        if (Succeeded(hr))
            names = EventNames(source.get());
        if (Succeeded(hr))
            hr = dispatch.As(IID_IConnectionPointContainer, container);
        if (Succeeded(hr))
            hr = container->FindConnectionPoint(sourceIid, point.put());
        if (Succeeded(hr)) {
            // The connection holds the sink from here on.
            const ComPtr<EventSink> sink(new EventSink(handler, sourceIid, std::move(names)));
            hr = point->Advise(sink.get(), &cookie);
            if (Failed(hr))
                point.reset();
        }
        return hr;
    }

    void Disconnect() {
        if (!point)
            return;
        point->Unadvise(cookie);
        point.reset();
    }

  private:
    static HRESULT SourceTypeInfo(ITypeInfo* coclass, ITypeInfo** source) {
        TYPEATTR* attributes = nullptr;
        HRESULT hr = coclass->GetTypeAttr(&attributes);
        if (Failed(hr))
            return hr;
        const UINT count = attributes->cImplTypes;
        coclass->ReleaseTypeAttr(attributes);
        for (UINT i = 0; i < count; ++i) {
            int flags = 0;
            DWORD reference = 0;
            if (Succeeded(coclass->GetImplTypeFlags(i, &flags)) && (flags & IMPLTYPEFLAG_FSOURCE) &&
                (flags & IMPLTYPEFLAG_FDEFAULT) &&
                Succeeded(coclass->GetRefTypeOfImplType(i, &reference)))
                return coclass->GetRefTypeInfo(reference, source);
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }

    static std::map<DISPID, std::string> EventNames(ITypeInfo* events) {
        std::map<DISPID, std::string> names;
        TYPEATTR* attributes = nullptr;
        if (Failed(events->GetTypeAttr(&attributes)))
            return names;
        for (UINT i = 0; i < attributes->cFuncs; ++i) {
            FUNCDESC* f = nullptr;
            if (Failed(events->GetFuncDesc(i, &f)))
                continue;
            OwnedBstr name;
            UINT got = 0;
            if (Succeeded(events->GetNames(f->memid, name.Receive(), 1, &got)) && got == 1)
                names[f->memid] = name.Narrow();
            events->ReleaseFuncDesc(f);
        }
        events->ReleaseTypeAttr(attributes);
        return names;
    }

    ComPtr<IDispatch> dispatch;
    const Server* server;
    ComPtr<ITypeInfo> typeInfo;
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    std::map<std::string, DISPID> ids;
};

// (HRESULT, object or None): the object of the ProgID's class, made by the
// in-process server the registry names. A registry file that cannot be read
// answers (HRESULT, the reason) instead.
py::tuple Create(const std::string& progId) {
    platform::Registry registry;
    if (std::string why; !registry.Load(platform::Registry::DefaultPath(), &why))
        return py::make_tuple(REGDB_E_CLASSNOTREG, why);
    const auto clsidText = registry.Value(progId + "\\CLSID", "");
    GUID clsid{};
    if (!clsidText || !GuidFromString(*clsidText, &clsid))
        return py::make_tuple(CO_E_CLASSSTRING, py::none());
    const auto path = registry.Value("CLSID\\" + *clsidText + "\\InprocServer32", "");
    if (!path)
        return py::make_tuple(REGDB_E_CLASSNOTREG, py::none());
    Server* server = nullptr;
    HRESULT hr = LoadServer(*path, &server);
    if (Failed(hr))
        return py::make_tuple(hr, py::none());
    ComPtr<IClassFactory> factory;
    hr = server->getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory.put()));
    if (Failed(hr))
        return py::make_tuple(hr, py::none());
    ComPtr<IDispatch> dispatch;
    hr = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(dispatch.put()));
    if (Failed(hr))
        return py::make_tuple(hr, py::none());
    return py::make_tuple(hr, py::cast(new DispatchObject(std::move(dispatch), server),
                                       py::return_value_policy::take_ownership));
}

} // namespace

PYBIND11_MODULE(_host, m) {
    m.doc() = "Native half of the drelvox scripting host.";
    py::class_<DispatchObject>(m, "DispatchObject")
        .def("id_of", &DispatchObject::IdOf)
        .def("kind_of", &DispatchObject::KindOf)
        .def("invoke", &DispatchObject::Invoke)
        .def("connect", &DispatchObject::Connect)
        .def("disconnect", &DispatchObject::Disconnect);
    m.def("create", &Create);
    m.def("close_all", &DispatchObject::CloseAll,
          "Stops the jobs of every object still held, lets the objects go and waits until "
          "their files are finished.");
    m.def(
        "pump",
        [](uint32_t timeoutMs) {
            std::vector<PumpFn> pumps;
            for (const auto& [path, server] : Servers())
                if (server.pump)
                    pumps.push_back(server.pump);
            py::gil_scoped_release unlocked; // handlers take it back
            bool handled = false;
            // The first waits; the others only take what has arrived.
            for (size_t i = 0; i < pumps.size(); ++i)
                handled = pumps[i](i == 0 ? timeoutMs : 0) != 0 || handled;
            return handled;
        },
        "Handles the messages of this thread's controls that arrive within timeout_ms.");
    m.def(
        "use_audio_device",
        [](const std::string& device) {
            bool chosen = false;
            for (const auto& [path, server] : Servers())
                if (server.useAudioDevice) {
                    server.useAudioDevice(device.c_str());
                    chosen = true;
                }
            return chosen;
        },
        "Chooses the sound output of the loaded servers: 'null' or an ALSA PCM name.");
    m.attr("DISPATCH_METHOD") = DISPATCH_METHOD;
    m.attr("DISPATCH_PROPERTYGET") = DISPATCH_PROPERTYGET;
    m.attr("DISPATCH_PROPERTYPUT") = DISPATCH_PROPERTYPUT;
}
