// Windows only: the system's Windows Media runtime behind our interfaces.
#ifdef _WIN32
#include "platform/win32/SystemWindowsMedia.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/DynamicLibrary.h"
#include "platform/WindowsMediaModule.h"
#include "platform/win32/WmvcoreInterfaces.h"

namespace {

// Objects of our own runtime handed to the system's writer are refused, not
// taken for the system's (whose methods would then run through our
// tables), and the writer stays usable for its own objects.
TEST(SystemWindowsMedia, RefusesObjectsItDidNotMake) {
    // Where the system's own function makes a writer, so does ours over it.
    auto* create = reinterpret_cast<wmvcore::CreateWriterFunction*>(platform::GetProcAddress(
        platform::LoadSystemLibrary("wmvcore.dll"), "WMCreateWriter"));
    if (!create)
        GTEST_SKIP() << "this system has no Windows Media runtime";
    wmvcore::IWMWriter* direct = nullptr;
    const HRESULT made = create(nullptr, &direct);
    if (direct)
        direct->Release();
    ComPtr<IWMWriter> writer;
    ASSERT_EQ(system_wm::CreateWriter(nullptr, writer.put()), made);
    if (Failed(made))
        GTEST_SKIP() << "this system has no Windows Media writer";
    ASSERT_TRUE(writer);
    ComPtr<IWMWriter> ownWriter;
    ComPtr<IWMProfileManager> ownManager;
    ComPtr<IWMProfile> ownProfile;
    ComPtr<IWMWriterFileSink> ownSink;
    ComPtr<INSSBuffer> ownSample;
    ASSERT_EQ(platform::OwnWmCreateWriter(nullptr, ownWriter.put()), S_OK);
    ASSERT_EQ(platform::OwnWmCreateProfileManager(ownManager.put()), S_OK);
    ASSERT_EQ(ownManager->CreateEmptyProfile(WMT_VER_9_0, ownProfile.put()), S_OK);
    ASSERT_EQ(platform::OwnWmCreateWriterFileSink(ownSink.put()), S_OK);
    ASSERT_EQ(ownWriter->AllocateSample(64, ownSample.put()), S_OK);

    EXPECT_EQ(writer->SetProfile(ownProfile.get()), E_INVALIDARG);
    EXPECT_EQ(writer->SetProfile(nullptr), E_INVALIDARG);
    EXPECT_EQ(writer->WriteSample(0, 0, 0, ownSample.get()), E_INVALIDARG);
    EXPECT_EQ(writer->WriteSample(0, 0, 0, nullptr), E_INVALIDARG);
    // These go through interfaces a system's writer may lack (Wine's has no
    // preprocessing): refused either way.
    const auto refused = [](HRESULT result) {
        return result == E_INVALIDARG || result == E_NOINTERFACE;
    };
    ComPtr<IWMWriterPreprocess> preprocess;
    ASSERT_EQ(writer.As(IID_IWMWriterPreprocess, preprocess), S_OK);
    EXPECT_PRED1(refused, preprocess->PreprocessSample(0, 0, 0, ownSample.get()));
    ComPtr<IWMWriterAdvanced> advanced;
    ASSERT_EQ(writer.As(IID_IWMWriterAdvanced, advanced), S_OK);
    EXPECT_PRED1(refused, advanced->AddSink(ownSink.get()));

    ComPtr<IWMProfileManager> manager;
    ComPtr<IWMProfile> profile;
    if (Succeeded(system_wm::CreateProfileManager(manager.put())) &&
        Succeeded(manager->CreateEmptyProfile(WMT_VER_9_0, profile.put()))) {
        ComPtr<IWMStreamConfig> ownConfig;
        ComPtr<IWMCodecInfo3> ownInfo;
        ASSERT_EQ(ownManager.As(IID_IWMCodecInfo3, ownInfo), S_OK);
        ASSERT_EQ(ownInfo->GetCodecFormat(WMMEDIATYPE_Audio, 0, 0, ownConfig.put()), S_OK);
        EXPECT_EQ(profile->AddStream(ownConfig.get()), E_INVALIDARG);
    }
}

// Whatever the system offers, the check ends with an answer and, when it
// says no, the call that failed.
TEST(SystemWindowsMedia, CanServeSaysWhyNot) {
    std::string problem;
    if (system_wm::CanServe(&problem))
        EXPECT_TRUE(problem.empty()) << problem;
    else
        EXPECT_FALSE(problem.empty());
    std::printf("[ system runtime ] %s\n", problem.empty() ? "can serve" : problem.c_str());
}

} // namespace
#endif
