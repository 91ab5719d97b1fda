// libFuzzer harness for the tag reading: what a conversion in extended mode
// and `drelvox info` do with an input before its sound. The first byte
// chooses the name's extension (TagLib picks its reader by the name, then by
// the content), the rest is the file. The tags read are then chosen for an
// output as a conversion chooses them.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include "tags/TagReader.h"

namespace {

constexpr const char* kExtensions[] = {".mp3", ".ogg", ".m4a", ".wma", ".wav", ".flac", ".opus"};

std::string InputPath(const char* extension) {
    return (std::filesystem::temp_directory_path() /
            ("drelvox-fuzz-tags-" + std::to_string(getpid()) + extension))
        .string();
}

struct RemoveAtExit {
    ~RemoveAtExit() {
        for (const char* extension : kExtensions)
            std::remove(InputPath(extension).c_str());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RemoveAtExit cleanup;
    if (size == 0)
        return 0;
    const std::string path = InputPath(kExtensions[data[0] % std::size(kExtensions)]);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return 0;
    const bool written = size == 1 || std::fwrite(data + 1, 1, size - 1, out) == size - 1;
    if (std::fclose(out) != 0 || !written)
        return 0;
    FileFacts facts = DescribeFile(path);
    TagChoices choices;
    choices.edits.push_back({"title", "x"});
    (void)ApplyTagChoices(std::move(facts.tags), choices);
    return 0;
}
