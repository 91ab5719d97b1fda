#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/CEncoder.h"
#include "platform/DynamicLibrary.h"
#include "smaf/WscCnv.h"

// Parameter record packed by ConvertToMmf.
struct MmfParams {
    uint32_t nSamplesPerSec;
    uint16_t nChannels;
    uint16_t bADPCM; // non-zero: 4-bit ADPCM wave data, else PCM
    // What the job will convert, from the start's decoder; 0 when not known.
    int32_t inputMilliseconds = 0;
};

// The text of the error box for a refused conversion: the texts of the
// status codes up to the first zero one, or "Undetermined error." when none
// of them has a text.
std::string MmfErrorText(const uint32_t (&codes)[smaf::kStatusCodes]);

// Collects the whole conversion as a 16-bit PCM WAVE image in memory and,
// once the run is over, has wscma5.dll turn it into the SMAF file. Both
// SMAF libraries are looked for in one folder, the control's own.
class CEncMmf : public CEncoder {
  public:
    explicit CEncMmf(const char* outputName) : CEncoder(outputName) {}

    bool Open(const MmfParams& params);
    void Step() override;
    void Finish() override;
    // Both libraries load and wscma5.dll exports WscCnv. What loads stays
    // loaded for the life of the process; a missing library is looked for
    // again at the next check.
    bool IsAvailable();
    // The sample rates, rising, a SMAF file of this form (ADPCM or PCM) and
    // these channels can carry.
    static std::vector<uint32_t> RatesTaken(bool adpcm, uint16_t channels);

  protected:
    std::string libraryFolder = platform::RuntimeLibraryDirectory();
    // The WAVE image as handed to WscCnv (after Finish()): header and samples.
    std::vector<int16_t> image;
    uint32_t ulDllMode = smaf::kModeAdpcm;

  private:
    // Success when both libraries are there, else the code saying which is
    // missing or broken; keep holds WscCnv in the block.
    ResultCode CheckLibraries(bool keep);
    // Ends the run unconverted: the control reports code 21 for it.
    void GiveUp() { NoteRunFailure(ResultCode::Undetermined); }

    smaf::WscCnvFunction wscCnv = nullptr;
};
