// The system device on Windows: the wave-out queue played through the first
// winmm device.
#include <algorithm>
#include <optional>

#include "platform/SystemWaveOut.h"
#include "platform/WaveOut.h"
#include "platform/win32/WinmmOutput.h"

namespace {

class WinmmWaveOut final : public SystemWaveOut {
  public:
    WinmmWaveOut(std::unique_ptr<WinmmOutput> output, const WAVEFORMATEX& format,
                 WaveOutProc callback, uintptr_t instance)
        : SystemWaveOut(format, callback, instance), output(std::move(output)) {}
    ~WinmmWaveOut() override { StopEngine(); }

  protected:
    std::optional<uint64_t> OutputRoom() override {
        return output->HasFreeBlock() ? output->BlockBytes() : 0;
    }
    std::optional<size_t> OutputFeed(const char* bytes, size_t count) override {
        const size_t block = std::min(count, output->BlockBytes());
        // A block the device refused cannot be heard.
        return output->Write(bytes, block) ? std::optional<size_t>(block) : std::nullopt;
    }
    uint64_t OutputHeard(uint64_t /*fed*/, bool /*allFed*/) override { return output->Heard(); }
    bool OutputDrop() override {
        output->Reset();
        return true;
    }
    void OutputPause(bool pause) override { output->Pause(pause); }
    void OutputWait(uint32_t milliseconds) override { output->WaitForBlock(milliseconds); }

  private:
    std::unique_ptr<WinmmOutput> output;
};

} // namespace

SystemWaveOutResult OpenSystemWaveOut(const std::string& /*name*/, const WAVEFORMATEX& format,
                                      WaveOutProc callback, uintptr_t instance) {
    SystemWaveOutResult result;
    auto output = WinmmOutput::Open(format.nSamplesPerSec, format.nChannels, format.wBitsPerSample,
                                    &result.error);
    // No device is an error here, as the system's own wave-out reports it:
    // the player fails with its result code rather than playing silently.
    if (output)
        result.device =
            std::make_unique<WinmmWaveOut>(std::move(output), format, callback, instance);
    return result;
}

// winmm's first device is the only one played to.
std::vector<SystemOutputName> WaveOutSystemDevices() { return {{"default", ""}}; }
