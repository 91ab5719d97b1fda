#include "encoders/CEncMmf.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/ByteOrder.h"
#include "engine/PcmInterleave.h"
#include "engine/Result.h"
#include "engine/WaveHeader.h"
#include "framework/BlockSteps.h"
#include "platform/MessageBox.h"

namespace {

// WscCnv takes 32-bit sizes: an image past this many 16-bit units, or an
// output buffer that would have to grow past twice the second limit, cannot
// be converted.
constexpr size_t kMaxImageUnits = 0x3FFFFFFF;
constexpr size_t kMaxOutputUnitsBeforeDoubling = 0x1FFFFFFF;

struct StatusText {
    uint32_t code;
    const char* text;
};

constexpr StatusText kStatusTexts[] = {
    {smaf::kCannotConvert8Bit, "Cannot convert 8bit WAVE / AIFF file to 4bit ADPCM.\r\n"},
    {smaf::kConverterMissing, "Cannot find CnvMA5SMAF.dll.\r\n"},
    {smaf::kNotMonoOrStereo, "WAVE / AIFF file must be Mono / Stereo.\r\n"},
    {smaf::kCannotCreateSmaf, "Cannot create SMAF file.\r\n"},
    {smaf::kOutputOverflow, "Output buffer overflow.\r\n"},
    {smaf::kIllegalFormatType, "Illegal format type.\r\n"},
    {smaf::kIllegalParameter, "Illegal parameter of function.\r\n"},
    {smaf::kIllegalEvent, "Illegal event.\r\n"},
    {smaf::kTemporaryOverflow, "Temporary buffer overflow.\r\n"},
    {smaf::kRamSizeOverflow, "RAM size overflow.\r\n"},
    {smaf::kHeaderNotSupported, "Header Information is not supported.\r\n"},
    {smaf::kInadequatePlaytime, "Inadequate SMAF file playtime.\r\n"},
    {smaf::kInvalidSamplingFrequency, "Invalid Sampling Frequency.\r\n"},
    {smaf::kInvalidBitsPerSample, "Invalid Bits per sample.\r\n"},
    {smaf::kNotWave, "Input file is not WAVE / AIFF.\r\n"},
    {smaf::kInvalidWaveChunk, "Invalid WAVE / AIFF file chunk.\r\n"},
    {smaf::kInvalidWaveFormat, "Invalid WAVE / AIFF format.\r\n"},
    {smaf::kInvalidCntInfo, "Invalid value in CntInfo.\r\n"},
    {smaf::kInvalidDllMode, "Invalid value in ulDllMode.\r\n"},
};

// Inclusive rate limits per form and channel count: what the SMAF wave data
// of each form can hold.
bool RateAllowed(int32_t rate, bool adpcm, bool mono) {
    const int32_t highest = adpcm ? (mono ? 24000 : 12000) : (mono ? 12000 : 6000);
    return rate >= 4000 && rate <= highest;
}

// The status code the library would end this conversion with, or 0 when
// the SMAF file can carry it.
uint32_t SmafRefusal(const MmfParams& params) {
    if (std::find(std::begin(smaf::kWaveRates), std::end(smaf::kWaveRates),
                  params.nSamplesPerSec) == std::end(smaf::kWaveRates))
        return smaf::kInvalidSamplingFrequency;
    if (params.inputMilliseconds > 0 &&
        static_cast<uint32_t>(params.inputMilliseconds) > smaf::kLongestWaveMilliseconds)
        return smaf::kInadequatePlaytime;
    return 0;
}

constexpr const char* kRefusalCaption = "MMF Encoding Error";

// The library's box for a conversion it refused, as its status codes say.
void ShowRefusal(const uint32_t (&codes)[smaf::kStatusCodes]) {
    platform::MessageBoxA({}, MmfErrorText(codes).c_str(), kRefusalCaption,
                          platform::MB_ICONERROR | platform::MB_OK);
}

} // namespace

std::string MmfErrorText(const uint32_t (&codes)[smaf::kStatusCodes]) {
    std::string text;
    for (uint32_t code : codes) {
        if (code == 0)
            break;
        for (const StatusText& known : kStatusTexts)
            if (known.code == code)
                text += known.text;
    }
    return text.empty() ? ResultMessage(ResultCode::Undetermined) : text;
}

ResultCode CEncMmf::CheckLibraries(bool keep) {
    // Kept loaded once found: a check that freed them could unload under a
    // conversion loading its converter on another thread.
    const platform::HMODULE wsc = platform::LoadKeptLibrary(libraryFolder + smaf::kWscLibrary);
    if (!wsc)
        return ResultCode::WscmaMissing;
    auto convert =
        reinterpret_cast<smaf::WscCnvFunction>(platform::GetProcAddress(wsc, smaf::kWscCnvName));
    if (!convert)
        return ResultCode::WscmaCorrupted;
    // Only its presence matters here; wscma5.dll loads it itself.
    if (!platform::LoadKeptLibrary(libraryFolder + smaf::kConverterLibrary))
        return ResultCode::SmafConverterMissing;
    if (keep)
        wscCnv = convert;
    return ResultCode::Success;
}

std::vector<uint32_t> CEncMmf::RatesTaken(bool adpcm, uint16_t channels) {
    std::vector<uint32_t> rates;
    for (uint32_t rate : smaf::kWaveRates)
        if (RateAllowed(static_cast<int32_t>(rate), adpcm, channels == 1))
            rates.push_back(rate);
    return rates;
}

bool CEncMmf::IsAvailable() { return CheckLibraries(false) == ResultCode::Success; }

bool CEncMmf::Open(const MmfParams& mmf) {
    // Libraries and rate are checked before the output is created.
    if (const ResultCode missing = CheckLibraries(true); missing != ResultCode::Success)
        return Fail(missing);
    ulDllMode = mmf.bADPCM ? smaf::kModeAdpcm : smaf::kModePcm;
    if (!RateAllowed(static_cast<int32_t>(mmf.nSamplesPerSec), mmf.bADPCM != 0, mmf.nChannels == 1))
        return Fail(ResultCode::SourceFormatNotConvertible);
    // Refused now rather than after the whole run, with the library's text
    // and the code its refusal ends a run with, and the output untouched.
    if (const uint32_t refusal = SmafRefusal(mmf)) {
        const uint32_t codes[smaf::kStatusCodes] = {refusal};
        ShowRefusal(codes);
        return Fail(ResultCode::Undetermined);
    }
    format = PcmFormat(mmf.nSamplesPerSec, mmf.nChannels, 16);
    if (!CreateOutput())
        return false;

    image.assign(kWaveHeaderBytes / 2, 0);
    PutWaveHeader(reinterpret_cast<uint8_t*>(image.data()), format);
    return Succeed();
}

void CEncMmf::Step() {
    const int32_t frames = steps::FramesToTake(*this);
    if (frames < 1)
        return; // the file is made by Finish(), after the run
    const size_t used = image.size();
    image.resize(used + static_cast<size_t>(frames) * format.nChannels);
    ReadInterleavedPcm(in.left, in.right, this, frames, 16,
                       reinterpret_cast<uint8_t*>(image.data() + used));
    // An image past the limit can never be converted: stop taking memory
    // for it. Finish() reports it.
    if (image.size() > kMaxImageUnits)
        state = Finished;
}

void CEncMmf::Finish() {
    if (image.empty())
        return; // never opened
    const size_t imageBytes = image.size() * 2;
    auto* header = reinterpret_cast<uint8_t*>(image.data());
    PutLittleEndian(header + kRiffSizeAt, static_cast<uint32_t>(imageBytes - 8), 4);
    PutLittleEndian(header + kDataSizeAt, static_cast<uint32_t>(imageBytes - kWaveHeaderBytes), 4);
    if (image.size() > kMaxImageUnits)
        return GiveUp();

    smaf::CntInfo info{};
    info.contentsClass = 1;
    info.contentsType = 0xF9;
    uint8_t status[smaf::kStatusBytes] = {};
    std::vector<uint8_t> output;
    size_t outputBytes = imageBytes;
    for (;;) {
        // The old buffer goes first: its contents are not needed again.
        output = {};
        output.resize(outputBytes);
        const int32_t written =
            wscCnv(image.data(), static_cast<uint32_t>(imageBytes), &info, output.data(),
                   static_cast<uint32_t>(outputBytes), status, ulDllMode);
        // A count past the buffer would have us write memory we do not own.
        if (written > 0 && static_cast<size_t>(written) <= outputBytes) {
            WriteBytes(output.data(), static_cast<size_t>(written));
            if (std::fflush(file.get()) != 0)
                NoteWriteFailure();
            return;
        }
        if (written == smaf::kOutputTooSmall && outputBytes / 2 <= kMaxOutputUnitsBeforeDoubling) {
            outputBytes *= 2;
            continue;
        }
        if (written == smaf::kFailed) {
            uint32_t codes[smaf::kStatusCodes];
            std::memcpy(codes, status, sizeof codes);
            // Finish() runs on the worker: the host's thread shows the box.
            LeaveNotice(kRefusalCaption, MmfErrorText(codes));
        }
        return GiveUp();
    }
}
