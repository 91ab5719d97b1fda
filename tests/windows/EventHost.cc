// A small Windows host of the control, for what a script host under Wine
// cannot show: created by ProgID, its event interface found as script hosts
// find it (IProvideClassInfo2 and the type library's coclass), a sink
// connected to it, properties set by name, and a conversion whose events
// the host's message loop receives. Prints each event and what held.
//
// Usage: drelvox_event_host IN.wav OUT.mp3|OUT.wma   (exit status 0 when all
// held; the output's extension names the conversion)
// (.cc: a program of its own, outside the test suite's sources.)
#include <windows.h>

#include <ocidl.h>
#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Drelvox_h.h" // widl's header of control/Drelvox.idl

namespace {

// Converts through the ANSI code page in two passes: with a length of -1 the first call returns
// the size including the terminating NUL, the second fills it, and the resize drops that NUL so
// the wstring holds only the text.
std::wstring Wide(const char* text) {
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    wide.resize(wide.size() - 1);
    return wide;
}

// The same two passes, to UTF-8; a null BSTR gives an empty string, so comparing it with an
// expected text fails.
std::string Narrow(BSTR text) {
    if (!text)
        return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
    narrow.resize(narrow.size() - 1);
    return narrow;
}

bool failed = false;
// Every check prints its line; failed only ever turns true, and main's exit status is 1 if any
// check failed.
void Check(bool held, const char* what) {
    std::printf("%s: %s\n", held ? "held" : "FAILED", what);
    failed = failed || !held;
}

// Receives the control's events; names them from the event interface's
// type information, as a script host would.
class Sink final : public IDispatch {
  public:
    // events is the one IID beyond IUnknown and IDispatch that QueryInterface accepts, so the
    // connection point can query the sink for its event interface; names is stored without an
    // AddRef and turns DISPIDs into names.
    Sink(REFIID events, ITypeInfo* names) : events(events), names(names) {}

    struct Event {
        std::string name;
        long value; // -1: none
    };
    // Every Invoke appends here in arrival order, printed or not; main checks the whole sequence
    // after pumping.
    std::vector<Event> received;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == events) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 1 and Release never deletes: the sink lives on main's stack, so the
    // connection's AddRef and Release only move the counter.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; } // on the stack
    // The sink offers no type information of its own, so GetTypeInfo and GetIDsOfNames are left
    // unimplemented; the control calls it by DISPID through Invoke.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    // Names the call from the event interface's type info; when GetNames yields none, the name is
    // "event" and the DISPID, e.g. "event 7". Only a single VT_I4 argument becomes the value, so
    // an event with one VT_I4 of 37 is stored with value 37 and prints as "event NAME(37) ..."
    // when it starts a run.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params,
                                     VARIANT*, EXCEPINFO*, UINT*) override {
        BSTR name = nullptr;
        UINT count = 0;
        names->GetNames(member, &name, 1, &count);
        Event event{count ? Narrow(name) : "event " + std::to_string(member), -1};
        ::SysFreeString(name);
        if (params && params->cArgs == 1 && params->rgvarg[0].vt == VT_I4)
            event.value = params->rgvarg[0].lVal;
        // Every event but the run of progress values, which the summary shows.
        if (event.value < 0)
            std::printf("event %s\n", event.name.c_str());
        else if (received.empty() || received.back().name != event.name)
            std::printf("event %s(%ld) ...\n", event.name.c_str(), event.value);
        received.push_back(event);
        return S_OK;
    }

  private:
    IID events;
    ITypeInfo* names;
    ULONG references = 1;
};

// Resolves one name through the object's GetIDsOfNames; if that fails, id stays DISPID_UNKNOWN and
// the caller passes it to Invoke unchanged.
DISPID IdOf(IDispatch* object, const wchar_t* name) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return id;
}

// A property put needs DISPID_PROPERTYPUT as its one named argument beside its one value. The
// caller owns in-arguments under COM rules, so VariantClear frees the BSTR after Invoke.
void PutText(IDispatch* object, const wchar_t* name, const std::wstring& text) {
    VARIANT value;
    value.vt = VT_BSTR;
    value.bstrVal = ::SysAllocString(text.c_str());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &put, 1, 1};
    object->Invoke(IdOf(object, name), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                   nullptr, nullptr, nullptr);
    ::VariantClear(&value);
}

// A method by name; arguments first to last.
VARIANT Call(IDispatch* object, const wchar_t* name, std::vector<VARIANT> arguments) {
    // Invoke takes arguments last to first in rgvarg, so {44100, 2, 128, 0} goes in as {0, 128, 2,
    // 44100}; none are named.
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // Initialised to VT_EMPTY, so a failed Invoke leaves a result whose vt the checks can test
    // before reading boolVal.
    VARIANT result;
    ::VariantInit(&result);
    object->Invoke(IdOf(object, name), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                   &result, nullptr, nullptr);
    return result;
}

// A VT_I4 holds no allocation, so these VARIANTs are never cleared.
VARIANT Long(long value) {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// The host thread's message loop, until `done` or the time is up.
template <class Done> bool PumpUntil(Done done, DWORD milliseconds) {
    // Subtracting the start in DWORD arithmetic keeps the elapsed time right across GetTickCount's
    // wrap.
    const DWORD start = ::GetTickCount();
    // Each pass waits up to 50 ms for input, then dispatches every queued message, so events
    // delivered to this thread through its messages reach the sink here; returns false once more
    // than milliseconds have passed with done() still false.
    while (!done()) {
        if (::GetTickCount() - start > milliseconds)
            return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    return true;
}

// The coclass's [default, source] interface, through the type library.
ITypeInfo* DefaultSource(ITypeInfo* coclass) {
    // Returns the first implemented interface whose flags are exactly default and source, so one
    // that also carries a flag such as restricted is passed over; nullptr if none matches or
    // GetTypeAttr fails. The caller releases what it gets.
    TYPEATTR* attributes = nullptr;
    if (FAILED(coclass->GetTypeAttr(&attributes)))
        return nullptr;
    ITypeInfo* found = nullptr;
    for (UINT i = 0; i < attributes->cImplTypes && !found; ++i) {
        INT flags = 0;
        HREFTYPE reference = 0;
        if (SUCCEEDED(coclass->GetImplTypeFlags(i, &flags)) &&
            flags == (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE) &&
            SUCCEEDED(coclass->GetRefTypeOfImplType(i, &reference)))
            coclass->GetRefTypeInfo(reference, &found);
    }
    coclass->ReleaseTypeAttr(attributes);
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: drelvox_event_host IN.wav OUT.mp3|OUT.wma\n");
        return 2;
    }
    // Unbuffered, so each printed line reaches the console as it is written.
    setvbuf(stdout, nullptr, _IONBF, 0);
    ::CoInitialize(nullptr);
    CLSID clsid;
    IDispatch* control = nullptr;
    // Created in process and asked for IDispatch, as a script host creates it by ProgID.
    if (FAILED(::CLSIDFromProgID(L"Drelvox.Varnelle", &clsid)) ||
        FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                  reinterpret_cast<void**>(&control)))) {
        Check(false, "CoCreateInstance of Drelvox.Varnelle");
        return 1;
    }

    // The event interface, found as script hosts find it.
    IProvideClassInfo2* classInfo = nullptr;
    IID events{};
    ITypeInfo* coclass = nullptr;
    ITypeInfo* source = nullptr;
    if (SUCCEEDED(control->QueryInterface(IID_IProvideClassInfo2,
                                          reinterpret_cast<void**>(&classInfo)))) {
        // The IID the control itself names as its event source; the check below requires the type
        // library's default source to have the same GUID.
        classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events);
        classInfo->GetClassInfo(&coclass);
        classInfo->Release();
    }
    if (coclass)
        source = DefaultSource(coclass);
    BSTR sourceName = nullptr;
    TYPEATTR* sourceAttributes = nullptr;
    if (source) {
        source->GetDocumentation(MEMBERID_NIL, &sourceName, nullptr, nullptr, nullptr);
        source->GetTypeAttr(&sourceAttributes);
    }
    // Both routes must agree, and the source interface must declare exactly 6 functions.
    Check(sourceAttributes && sourceAttributes->guid == events && sourceAttributes->cFuncs == 6,
          ("the type library's default source is " + Narrow(sourceName) +
           ", the interface IProvideClassInfo2 names, with 6 events")
              .c_str());
    if (sourceAttributes)
        source->ReleaseTypeAttr(sourceAttributes);
    ::SysFreeString(sourceName);
    // Without the source type info the sink could not name events, so the run stops here.
    if (!source)
        return 1;

    ITypeInfo* dual = nullptr;
    TYPEATTR* dualAttributes = nullptr;
    // Type info 0 of the IDispatch must be the dual interface; only its TYPEFLAG_FDUAL bit is
    // tested.
    if (SUCCEEDED(control->GetTypeInfo(0, LOCALE_USER_DEFAULT, &dual)))
        dual->GetTypeAttr(&dualAttributes);
    Check(dualAttributes && (dualAttributes->wTypeFlags & TYPEFLAG_FDUAL),
          "IDispatch::GetTypeInfo gives the dual interface");
    if (dualAttributes)
        dual->ReleaseTypeAttr(dualAttributes);
    if (dual)
        dual->Release();

    // Connected through the connection point.
    Sink sink(events, source);
    IConnectionPointContainer* container = nullptr;
    IConnectionPoint* point = nullptr;
    DWORD cookie = 0;
    if (SUCCEEDED(control->QueryInterface(IID_IConnectionPointContainer,
                                          reinterpret_cast<void**>(&container))))
        container->FindConnectionPoint(events, &point);
    // Advise hands the control a pointer to the stack sink; cookie identifies that connection for
    // the Unadvise at the end.
    Check(point && SUCCEEDED(point->Advise(&sink, &cookie)), "the sink connects");
    if (!point)
        return 1;

    // The dual interface's own slots, called early-bound as the IDL
    // declares them: accessors with HRESULT, methods with their value.
    IVarnelle* early = nullptr;
    LONG volume = 0;
    // Starts at -1, so the check passes only when the call really returned 0.
    VARIANT_BOOL earlyStart = -1;
    BSTR earlyText = nullptr;
    if (SUCCEEDED(control->QueryInterface(__uuidof(IVarnelle), reinterpret_cast<void**>(&early)))) {
        // The check expects a put of 1000 to read back as 500.
        early->put_VolumePercent(1000);
        early->get_VolumePercent(&volume);
        // Set back to 100 before the conversions below.
        early->put_VolumePercent(100);
        BSTR unknown = ::SysAllocString(L"no-such-decoder.unknown");
        early->put_InputFile(unknown);
        ::SysFreeString(unknown);
        // Early-bound, ConvertToMp3 returns its VARIANT_BOOL itself; an input whose extension
        // names no decoder must give 0, and LastErrorDesc then holds the reason.
        earlyStart = early->ConvertToMp3(44100, 2, 128, VARIANT_FALSE);
        early->get_LastErrorDesc(&earlyText);
        early->Release();
    }
    Check(volume == 500 && earlyStart == 0 &&
              Narrow(earlyText) == "Unable to determine decoder for input file.",
          "IVarnelle early-bound: VolumePercent 1000 reads 500, a refused ConvertToMp3 returns "
          "0 and LastErrorDesc says why");
    ::SysFreeString(earlyText);

    // The design-time view onto a device context of the system's: icon 2
    // at the top left of the bounds.
    IViewObject* view = nullptr;
    // Stays -1 when the view is missing or Draw fails, which the check counts as failed.
    int painted = -1;
    if (SUCCEEDED(control->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)))) {
        BITMAPINFO info{};
        // A top-down DIB (negative height) of 48 x 48 at 32 bits, so pixel (x, y) is pixels[y * 48
        // + x].
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), 48, -48, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HDC device = ::CreateCompatibleDC(nullptr);
        HBITMAP page = ::CreateDIBSection(device, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (device && page && bits) {
            HGDIOBJ previous = ::SelectObject(device, page);
            auto* pixels = static_cast<DWORD*>(bits);
            // White everywhere first, so any pixel whose low 24 bits are not white afterwards came
            // from Draw.
            std::fill(pixels, pixels + 48 * 48, 0x00FFFFFFu);
            // A 32 x 32 square with an 8-pixel margin on each side of the 48 x 48 page.
            const RECTL bounds{8, 8, 40, 40};
            // lindex -1 asks for the whole content; GdiFlush then makes sure batched drawing is in
            // the bits before they are read.
            if (SUCCEEDED(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, device,
                                     &bounds, nullptr, nullptr, 0))) {
                ::GdiFlush();
                painted = 0;
                // Each changed pixel inside the bounds adds 1 and each outside subtracts 10000, so
                // a single stray pixel sinks the total: 600 inside and 1 outside give -9400, far
                // below the check's 500 of the square's 1024.
                for (int y = 0; y < 48; ++y)
                    for (int x = 0; x < 48; ++x)
                        if ((pixels[y * 48 + x] & 0xFFFFFF) != 0xFFFFFF)
                            painted += x >= 8 && x < 40 && y >= 8 && y < 40 ? 1 : -10000;
            }
            ::SelectObject(device, previous);
        }
        if (page)
            ::DeleteObject(page);
        if (device)
            ::DeleteDC(device);
        view->Release();
    }
    std::printf("the view painted %d pixels inside its 32 x 32 square\n", painted);
    Check(painted > 500, "IViewObject::Draw puts icon 2 on a device context, inside the bounds");

    // A refused start raises nothing.
    PutText(control, L"InputFile", L"no-such-decoder.unknown");
    // Late-bound, with Long(0) where the early-bound call passed VARIANT_FALSE.
    VARIANT refused = Call(control, L"ConvertToMp3", {Long(44100), Long(2), Long(128), Long(0)});
    // Never done, so it pumps the full 200 ms, giving any event the refused start might raise time
    // to reach the sink before the check.
    PumpUntil([] { return false; }, 200);
    Check(refused.vt == VT_BOOL && refused.boolVal == 0 && sink.received.empty(),
          "a refused start returns 0 and raises no event");

    // A conversion, its events received by the message loop.
    PutText(control, L"InputFile", Wide(argv[1]));
    PutText(control, L"OutputFile", Wide(argv[2]));
    const std::string output = argv[2];
    // Only a name longer than 4 characters and ending in ".wma" picks ConvertToWma; anything else,
    // ".mp3" or not, goes to ConvertToMp3.
    const bool wma = output.size() > 4 && output.compare(output.size() - 4, 4, ".wma") == 0;
    const wchar_t* method = wma ? L"ConvertToWma" : L"ConvertToMp3";
    VARIANT started = Call(control, method, {Long(44100), Long(2), Long(128), Long(0)});
    // The check takes boolVal 1 exactly, so a VARIANT_TRUE of -1 would not pass.
    Check(started.vt == VT_BOOL && started.boolVal == 1,
          wma ? "ConvertToWma returns 1" : "ConvertToMp3 returns 1");
    // Waits up to 60 seconds for the latest event received to be OnConvertEnd.
    const bool ended = PumpUntil(
        [&] { return !sink.received.empty() && sink.received.back().name == "OnConvertEnd"; },
        60000);
    Check(ended, "OnConvertEnd arrives while the host pumps its messages");

    // Begin, then progress rising to 100 (each value once), then end.
    bool order = sink.received.size() >= 3 && sink.received.front().name == "OnConvertBegin";
    long first = -1, last = -1;
    size_t progress = 0;
    // Looks only at the entries between the first and the last; each must be OnConvertProgress
    // with a value above the one before, so a repeated value ends the loop with order false.
    // Begin, Progress 10, 55, 100, End gives 3 progress events, 10 to 100.
    for (size_t i = 1; order && i + 1 < sink.received.size(); ++i) {
        const Sink::Event& e = sink.received[i];
        order = e.name == "OnConvertProgress" && e.value > last;
        first = i == 1 ? e.value : first;
        last = e.value;
        ++progress;
    }
    std::printf("%zu progress events, %ld to %ld\n", progress, first, last);
    Check(order && last == 100,
          "OnConvertBegin, OnConvertProgress rising to 100 (each value once), OnConvertEnd");

    // Unadvise comes before the releases, so the control drops its pointer to the stack sink
    // before the sink goes out of scope at return.
    point->Unadvise(cookie);
    point->Release();
    container->Release();
    // These come from DefaultSource and GetClassInfo, each of which hands over a reference.
    source->Release();
    coclass->Release();
    control->Release();
    ::CoUninitialize();
    std::printf("%s\n", failed ? "event host: FAILED" : "event host: all held");
    return failed ? 1 : 0;
}
