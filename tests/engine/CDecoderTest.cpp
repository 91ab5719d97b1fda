#include "engine/CDecoder.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <string>

#include "engine/Result.h"
#include "job/DecoderFactory.h"
#include "support/AudioFixtures.h"

namespace {

using fixtures::TempDir;

// Only a regular file has an end. A FIFO would block the open until some
// writer came, a device such as /dev/zero would feed the parser forever,
// and a directory reads as nothing: each is refused at once with code 1,
// also behind a link and also when only the duration is asked for.
TEST(CDecoder, OpensOnlyRegularFiles) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path("folder.wav"));
    fixtures::WriteWav(dir.Path("real.wav"), fixtures::Sine(8000, 1, 440, 0.1));
    struct Case {
        const char* name;
        bool opens;
    };
#ifdef _WIN32
    // No FIFOs or links to make here; the folder is the case that matters.
    const Case cases[] = {{"folder.wav", false}, {"real.wav", true}};
#else
    ASSERT_EQ(mkfifo(dir.Path("fifo.wav").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.Path("zero.mp3"));
    std::filesystem::create_symlink(dir.Path("real.wav"), dir.Path("link.wav"));
    const Case cases[] = {{"fifo.wav", false},
                          {"zero.mp3", false},
                          {"folder.wav", false},
                          {"real.wav", true},
                          {"link.wav", true}};
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = CreateDecoderForFile(dir.Path(c.name).c_str());
        ASSERT_TRUE(decoder);
        SetResult(ResultCode::InvalidHeader);
        EXPECT_EQ(decoder->Open(), c.opens);
        EXPECT_STREQ(ResultMessage(decoder->OpenStatus().code), ResultMessage(c.opens ? 0 : 1));
        auto fresh = CreateDecoderForFile(dir.Path(c.name).c_str());
        EXPECT_EQ(fresh->GetDuration(), c.opens ? 100 : 0);
    }
}

} // namespace
