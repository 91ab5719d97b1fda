#include "engine/CEncoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "encoders/CEncMp3.h"
#include "encoders/CEncOgg.h"
#include "encoders/CEncWav.h"
#include "engine/Result.h"
#include "support/AudioFixtures.h"

namespace {

using fixtures::TempDir;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One output format: how to make its encoder, parameters it accepts, and
// parameters it refuses with the code it gives.
struct Refusal {
    const char* what;
    std::shared_ptr<const void> params;
    int code;
};
struct EncoderKind {
    const char* name;
    std::function<std::unique_ptr<CEncoder>(const std::string&)> make;
    std::shared_ptr<const void> good;
    std::vector<Refusal> refusals;
};

template <class Params> std::shared_ptr<const void> Record(Params params) {
    return std::make_shared<const Params>(params);
}

template <class Encoder> auto Maker() {
    return [](const std::string& path) -> std::unique_ptr<CEncoder> {
        return std::make_unique<Encoder>(path.c_str());
    };
}

const std::vector<EncoderKind>& Kinds() {
    static const std::vector<EncoderKind> kinds = {
        {"wav",
         Maker<CEncWav>(),
         Record(WavParams{8000, 1, 16}),
         {{"12 bits", Record(WavParams{8000, 1, 12}), 10},
          {"3 channels", Record(WavParams{8000, 3, 16}), 25},
          {"no channels", Record(WavParams{8000, 0, 16}), 25}}},
        {"mp3",
         Maker<CEncMp3>(),
         Record(Mp3Params{8000, 1, 32, 0}),
         {{"rate 0", Record(Mp3Params{0, 1, 32, 0}), 14},
          {"rate past int", Record(Mp3Params{0x80000000u, 1, 32, 0}), 14},
          {"3 channels", Record(Mp3Params{8000, 3, 32, 0}), 25}}},
        {"ogg",
         Maker<CEncOgg>(),
         Record(OggParams{8000, 1, 40}),
         {{"rate without a mode", Record(OggParams{384000, 2, 40}), 8},
          {"no channels", Record(OggParams{44100, 0, 40}), 8},
          {"3 channels", Record(OggParams{44100, 3, 40}), 25}}},
    };
    return kinds;
}

// An encoder checks everything before it creates or truncates its output:
// a refused start leaves an existing file byte for byte and makes no file.
TEST(CEncoder, ARefusedOpenLeavesTheOutputAsItWas) {
    TempDir dir;
    const std::string existing = dir.Path("keep.out");
    const std::string content = "an earlier result the user wants to keep";
    for (const auto& kind : Kinds()) {
        for (const auto& refusal : kind.refusals) {
            SCOPED_TRACE(std::string(kind.name) + ", " + refusal.what);
            std::ofstream(existing, std::ios::binary) << content;
            const std::string fresh = dir.Path(std::string("new.") + kind.name);
            for (const std::string& path : {existing, fresh}) {
                SetResult(0);
                auto encoder = kind.make(path);
                EXPECT_FALSE(encoder->Open(refusal.params.get()));
                EXPECT_EQ(GetLastResultText(), ResultMessage(refusal.code));
                encoder->Finish();
            }
            EXPECT_EQ(ReadAll(existing), content);
            EXPECT_FALSE(std::filesystem::exists(fresh));
        }
    }
}

// While one encoder writes a file, a second one for the same file (of any
// format, here in the same process) is refused and changes nothing; once
// the first is gone the file is free again.
TEST(CEncoder, AFileBeingWrittenIsRefusedToASecondEncoder) {
    TempDir dir;
    for (const auto& first : Kinds()) {
        const std::string path = dir.Path(std::string("shared.") + first.name);
        auto writer = first.make(path);
        ASSERT_TRUE(writer->Open(first.good.get())) << first.name;
        std::fflush(writer->file.get());
        const std::string written = ReadAll(path); // the header, if the format has one
        for (const auto& second : Kinds()) {
            SCOPED_TRACE(std::string(first.name) + " then " + second.name);
            SetResult(0);
            auto intruder = second.make(path);
            EXPECT_FALSE(intruder->Open(second.good.get()));
            EXPECT_EQ(GetLastResultText(), ResultMessage(2));
            intruder.reset();
            EXPECT_EQ(ReadAll(path), written);
        }
        writer.reset();
        auto next = first.make(path);
        EXPECT_TRUE(next->Open(first.good.get())) << first.name;
    }
}

} // namespace
