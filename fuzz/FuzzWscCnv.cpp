// libFuzzer harness for our SMAF libraries: every input is a WAVE image, handed
// to wscma5.dll's WscCnv as the MMF encoder hands one over, in both modes, with
// a roomy and a tight output buffer. Whatever the image says, a call must
// stay inside the buffers it was given and either refuse or return a
// complete SMAF file.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "smaf/WscCnv.h"

namespace {

smaf::WscCnvFunction Load() {
    // Both stay loaded for the whole run: wscma5.dll loads and releases
    // CnvMA5SMAF.dll on every call, and an instrumented library that is
    // unmapped takes the coverage counters libFuzzer reads with it.
    const std::string& folder = platform::ModuleDirectory();
    static const platform::HMODULE converter =
        platform::LoadLibraryA((folder + smaf::kConverterLibrary).c_str());
    static const platform::HMODULE library =
        platform::LoadLibraryA((folder + smaf::kWscLibrary).c_str());
    return converter ? reinterpret_cast<smaf::WscCnvFunction>(
                           platform::GetProcAddress(library, smaf::kWscCnvName))
                     : nullptr;
}

uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const smaf::WscCnvFunction convert = Load();
    if (!convert)
        __builtin_trap(); // the stand-in must be built beside the library
    // An exact copy: reads past the image land outside the allocation.
    const std::vector<uint8_t> image(data, data + size);
    smaf::CntInfo info{};
    info.contentsClass = 1;
    info.contentsType = 0xF9;
    for (uint32_t mode : {smaf::kModeAdpcm, smaf::kModePcm}) {
        for (size_t outputBytes : {size + 64, size / 8}) {
            std::vector<uint8_t> output(outputBytes);
            uint8_t status[smaf::kStatusBytes] = {};
            const int32_t result =
                convert(image.data(), static_cast<uint32_t>(size), &info, output.data(),
                        static_cast<uint32_t>(outputBytes), status, mode);
            if (result <= 0)
                continue;
            if (static_cast<size_t>(result) > outputBytes || result < 16 ||
                std::memcmp(output.data(), "MMMD", 4) != 0 ||
                Be32(output.data() + 4) != static_cast<uint32_t>(result) - 8)
                __builtin_trap();
        }
    }
    return 0;
}
