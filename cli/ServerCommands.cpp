/*
 * Runs the commands about the control as a server, each answering with a process exit status: 0 on
 * success, 1 on failure, 2 on misuse. The register and unregister commands take no arguments; they
 * call the server's entry point through CallServer and let Report turn its HRESULT into a line
 * naming the registry file. The typelib command prints the IDL text. The icon command draws the
 * control's face onto a PixelSurface and writes that surface to the named image file.
 */
#include "cli/ServerCommands.h"

#include <cstdio>
#include <functional>
#include <string>

#include "cli/ImageFile.h"
#include "control/CVarnelleObject.h"
#include "control/ServerExports.h"
#include "control/TypeLibrary.h"
#include "control/VarnelleIcon.h"
#include "platform/DynamicLibrary.h"
#include "platform/Registry.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Only the first argument is looked at, so "register x --help" is misuse, not a request for help.
bool Help(const std::vector<std::string>& args) {
    return !args.empty() && (args[0] == "--help" || args[0] == "-h");
}

int Usage(const char* text, int status) {
    std::fputs(text, status == 0 ? stdout : stderr);
    return status;
}

// On failure, loading the registry file tells the two cases apart. If it loads, the HRESULT is
// shown as eight hex digits. If it does not, the loader's own reason is shown in place of the
// code.
int Report(HRESULT result, const char* done) {
    if (Failed(result)) {
        // The server answers only a code: a file it could not read is
        // told here, with the way out.
        std::string why;
        if (platform::Registry().Load(platform::Registry::DefaultPath(), &why))
            std::fprintf(stderr, "drelvox: cannot update %s (0x%08X)\n",
                         platform::Registry::DefaultPath().c_str(), static_cast<unsigned>(result));
        else
            std::fprintf(stderr, "drelvox: %s\n", why.c_str());
        return kExitFailure;
    }
    std::printf("%s %s\n", done, platform::Registry::DefaultPath().c_str());
    return 0;
}

// The server's own registration. On Windows the command links the
// library's code itself, but hosts load drelvox.dll beside it: that is the
// server to register, through its own entry point.
HRESULT CallServer(const char* entry, HRESULT (*linked)()) {
#ifdef _WIN32
    (void)linked;
    // The library is looked for in this module's directory. A library that does not load, or that
    // lacks `entry`, gives E_FAIL, and `linked` is never called there.
    const platform::LibraryHandle server(
        platform::LoadLibraryA((platform::ModuleDirectory() + "drelvox.dll").c_str()));
    const auto call =
        server ? reinterpret_cast<HRESULT (*)()>(platform::GetProcAddress(server.get(), entry))
               : nullptr;
    return call ? call() : E_FAIL;
#else
    (void)entry;
    // Elsewhere the linked function is the server itself.
    return linked();
#endif
}

// A command that takes no arguments: its usage on --help or on any
// argument, else what it does.
int WithoutArguments(const std::vector<std::string>& args, const char* usage,
                     const std::function<int()>& run) {
    // Help is checked before the argument count, so "--help" alone exits 0 rather than 2.
    if (Help(args))
        return Usage(usage, 0);
    if (!args.empty())
        return Usage(usage, kExitUsage);
    return run();
}

} // namespace

int RegisterCommand(const std::vector<std::string>& args) {
    return WithoutArguments(
        args,
        "usage: drelvox register\n"
        "Registers the control (ProgID Drelvox.Varnelle) for script hosts in "
        "the user's\nregistry, $XDG_DATA_HOME/drelvox/registry (default "
        "~/.local/share/...).\n",
        [] { return Report(CallServer("DllRegisterServer", DllRegisterServer), "registered in"); });
}

int UnregisterCommand(const std::vector<std::string>& args) {
    return WithoutArguments(args,
                            "usage: drelvox unregister\n"
                            "Removes what 'drelvox register' wrote.\n",
                            [] {
                                return Report(
                                    CallServer("DllUnregisterServer", DllUnregisterServer),
                                    "unregistered from");
                            });
}

int TypelibCommand(const std::vector<std::string>& args) {
    return WithoutArguments(args,
                            "usage: drelvox typelib\n"
                            "Prints the control's type library as IDL.\n",
                            [] {
                                std::fputs(TypeLibraryIdl().c_str(), stdout);
                                return 0;
                            });
}

int IconCommand(const std::vector<std::string>& args) {
    constexpr const char* kUsage =
        "usage: drelvox icon OUT.png|OUT.ppm|OUT.ico|OUT.bmp\n"
        "Draws the control's design-time face (32 x 32) as its view draws it.\n";
    if (Help(args))
        return Usage(kUsage, 0);
    // Exactly one operand, the output name; none, or more than one, is misuse.
    if (args.size() != 1)
        return Usage(kUsage, kExitUsage);
    constexpr int kSize = CVarnelleObject::kFacePixels;
    PixelSurface surface(kSize, kSize, 0); // transparent
#ifdef _WIN32
    // The view draws onto the system's device contexts there; the picture
    // is the same.
    surface.DrawIcon(0, 0, VarnelleIcon());
#else
    ComPtr<IViewObject> view;
    // A failure to create the view object exits with 1 and prints nothing.
    if (Failed(CVarnelleObject::Create(nullptr, IID_IViewObject,
                                       reinterpret_cast<void**>(view.put()))))
        return kExitFailure;
    // The bounds cover the whole surface, so the drawing fills all kSize by kSize pixels.
    const RECTL bounds{0, 0, kSize, kSize};
    view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, &surface, &bounds, nullptr, nullptr,
               0);
#endif
    // Any false result gets this one message, which names the accepted endings, whether the
    // extension or the write itself failed.
    if (!WriteImageFile(args[0], surface)) {
        std::fprintf(stderr,
                     "drelvox: cannot write %s (the name must end in .png, .ppm, .ico or .bmp)\n",
                     args[0].c_str());
        return kExitFailure;
    }
    return 0;
}
