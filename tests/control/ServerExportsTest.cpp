/*
 * On builds other than Windows, drives the built shared library the way an outside COM host would.
 * It loads the library with dlopen and calls its exported register, class-object, pump and unload
 * functions. It follows ProgID to CLSID to module path through the registry entries alone. One MP3
 * conversion, watched through a connection point, shows the control works end to end.
 * DllCanUnloadNow is checked against live objects, server locks and the finishing conversion
 * worker. TemporaryRegistry points the registry file at a temporary folder through XDG_DATA_HOME.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(ServerExports, LinuxOnly) {
    GTEST_SKIP() << "registers through the per-user registry file of the Linux build; the Windows "
                    "registry has tests of its own";
}
#else
// A host that knows the server only through its registry entries and its
// exported functions, as a script host elsewhere would: it registers the
// library, creates the control by ProgID, converts a file by names alone,
// listens through a connection point, and lets the library go.
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "control/Guids.h"
#include "platform/OleInterfaces.h"
#include "platform/Registry.h"
#include "support/AudioFixtures.h"
#include "support/DispatchCalls.h"
#include "support/RecordingSink.h"

namespace {

using namespace fixtures;

using GetClassObjectFn = HRESULT (*)(const GUID&, const IID&, void**);
using NoArgumentFn = HRESULT (*)();
using PumpFn = int (*)(uint32_t);

// The library is expected in the same folder as the binary named by CliPath().
std::string LibraryPath() {
    return (std::filesystem::path(CliPath()).parent_path() / "libdrelvox.so").string();
}

// Points the host's registry at a temporary folder for the test's life.
class TemporaryRegistry {
  public:
    // Registry::DefaultPath() is read after this change, so File() names a file under the
    // temporary folder.
    TemporaryRegistry() {
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old)
            saved = old;
        // Recording whether the variable existed lets the destructor tell unset apart from
        // set-to-empty and restore it exactly.
        hadOld = old != nullptr;
        setenv("XDG_DATA_HOME", dir.Path("data").c_str(), 1);
    }
    ~TemporaryRegistry() {
        if (hadOld)
            setenv("XDG_DATA_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    std::string File() const { return platform::Registry::DefaultPath(); }
    std::string Text() const { return ReadBytes(File()); }

  private:
    TempDir dir;
    std::string saved;
    bool hadOld = false;
};

// The library loaded by path, as a registration tool loads it.
struct LoadedServer {
    void* handle = nullptr;
    // RTLD_NOW resolves every symbol at load, so an unresolved symbol makes dlopen fail here
    // rather than at the first call.
    explicit LoadedServer(const std::string& path) : handle(dlopen(path.c_str(), RTLD_NOW)) {}
    ~LoadedServer() {
        if (handle)
            dlclose(handle);
    }
    // dlsym gives null for a missing export, which callers check before calling.
    template <class Fn> Fn Export(const char* name) const {
        return reinterpret_cast<Fn>(dlsym(handle, name));
    }
};

TEST(ServerExports, AHostRegistersCreatesByProgIdConvertsByNameAndLetsGo) {
    TemporaryRegistry registry;
    // Someone else's entries, which must come through untouched.
    platform::Registry before;
    // Another class's entries are saved first; original keeps their text for the comparison at the
    // end.
    before.SetValue("Other.Thing", "", "Other Class");
    before.SetValue("Other.Thing\\CLSID", "", "{00000000-1111-2222-3333-444444444444}");
    ASSERT_TRUE(before.Save(registry.File()));
    const std::string original = registry.Text();

    {
        // The scope closes this handle before the library is loaded again by its registered path.
        LoadedServer tool(LibraryPath());
        ASSERT_NE(tool.handle, nullptr) << dlerror();
        ASSERT_EQ(tool.Export<NoArgumentFn>("DllRegisterServer")(), S_OK);
    }

    // ProgID -> CLSID -> InprocServer32, through the registry alone.
    platform::Registry entries;
    ASSERT_TRUE(entries.Load(registry.File()));
    const auto clsidText = entries.Value("Drelvox.Varnelle\\CLSID", "");
    ASSERT_TRUE(clsidText);
    GUID clsid{};
    ASSERT_TRUE(GuidFromString(*clsidText, &clsid));
    const auto server = entries.Value("CLSID\\" + *clsidText + "\\InprocServer32", "");
    ASSERT_TRUE(server);
    EXPECT_EQ(entries.Value("CLSID\\" + *clsidText + "\\InprocServer32", "ThreadingModel"),
              "Apartment");

    LoadedServer library(*server);
    ASSERT_NE(library.handle, nullptr) << dlerror();
    const auto getClassObject = library.Export<GetClassObjectFn>("DllGetClassObject");
    const auto canUnloadNow = library.Export<NoArgumentFn>("DllCanUnloadNow");
    const auto pump = library.Export<PumpFn>("DrelvoxPumpMessages");
    ASSERT_TRUE(getClassObject && canUnloadNow && pump);

    // A non-null marker shows that DllGetClassObject clears the out pointer when it fails.
    // IID_IVarnelle is not a class id.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(IID_IVarnelle, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none, nullptr);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IDispatch* control = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&control)),
              S_OK);
    // With the factory gone, the live control alone keeps DllCanUnloadNow at S_FALSE.
    factory->Release();
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "an object is alive";

    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IConnectionPointContainer,
                                      reinterpret_cast<void**>(&container)),
              S_OK);
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->FindConnectionPoint(DIID__IVarnelleEvents, &point), S_OK);
    RecordingSink sink;
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);

    TempDir dir;
    WriteWav(dir.Path("in.wav"), Sine(44100, 2, 440.0, 1.0));
    const OwnedBstr input(dir.Path("in.wav")), output(dir.Path("out.mp3"));
    DispatchOutcome put, converted, error;
    // The lowercase name works because member names ignore case.
    CallByName(control, "inputfile", DISPATCH_PROPERTYPUT, {Text(input)}, put);
    ASSERT_EQ(put.result, S_OK);
    CallByName(control, "OutputFile", DISPATCH_PROPERTYPUT, {Text(output)}, put);
    ASSERT_EQ(put.result, S_OK);
    // Sample rate, channels, bit rate and a false flag. The returned true only shows that the call
    // was accepted; completion is seen through the events.
    CallByName(control, "ConvertToMp3", DISPATCH_METHOD,
               {Long(44100), Short(2), Long(128), Short(VARIANT_FALSE, VT_BOOL)}, converted);
    ASSERT_EQ(converted.result, S_OK);
    EXPECT_EQ(converted.value.vt, VT_BOOL);
    EXPECT_EQ(converted.value.boolVal, 1);

    // One 30-second deadline bounds both waiting loops below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto ended = [&] {
        for (const ReceivedEvent& e : sink.events)
            if (e.id == 2) // OnConvertEnd
                return true;
        return false;
    };
    // Events are seen only while DrelvoxPumpMessages runs, so the loop pumps in 20 ms steps until
    // OnConvertEnd (id 2) arrives or time runs out.
    while (!ended() && std::chrono::steady_clock::now() < deadline)
        pump(20);
    ASSERT_TRUE(ended());
    EXPECT_EQ(sink.events.front().id, 1) << "OnConvertBegin first";
    // The arguments of each progress event (id 3) must never decrease and must end at 100.
    const std::vector<LONG> progress = sink.Arguments(3);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
    CallByName(control, "LastErrorDesc", DISPATCH_PROPERTYGET, {}, error);
    EXPECT_EQ(error.TextValue(), "Operation completed successfully.");
    // One second of stereo at 128 kbit/s is about 16000 bytes, which is well above this floor.
    EXPECT_GT(std::filesystem::file_size(dir.Path("out.mp3")), 10000u);

    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    // After Unadvise the sink's count is back to its own single reference.
    EXPECT_EQ(sink.references, 1u) << "the connection let the sink go";
    point->Release();
    container->Release();
    control->Release();
    // The job's worker ends just after the end event.
    while (canUnloadNow() != S_OK && std::chrono::steady_clock::now() < deadline)
        pump(5);
    EXPECT_EQ(canUnloadNow(), S_OK);

    {
        LoadedServer tool(LibraryPath());
        ASSERT_EQ(tool.Export<NoArgumentFn>("DllUnregisterServer")(), S_OK);
    }
    // As before, but for the "CLSID" key, which is never removed.
    EXPECT_EQ(registry.Text(), original + "[CLSID]\n");
}

// Loads the library without registering it. A fresh library with no objects may unload. Then only
// LockServer(1) changes that, and LockServer(0) undoes it.
TEST(ServerExports, ServerLocksAndLiveFactoriesKeepTheLibraryLoaded) {
    LoadedServer library(LibraryPath());
    const auto getClassObject = library.Export<GetClassObjectFn>("DllGetClassObject");
    const auto canUnloadNow = library.Export<NoArgumentFn>("DllCanUnloadNow");
    ASSERT_EQ(canUnloadNow(), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(CLSID_Varnelle, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(canUnloadNow(), S_OK) << "a factory alone does not lock";
    factory->LockServer(1);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    factory->LockServer(0);
    EXPECT_EQ(canUnloadNow(), S_OK);
    factory->Release();
}

} // namespace
#endif
