#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

// What the header parse of a raw AAC stream found.
struct AacHeaderInfo {
    int headerType = 0;   // 0 none, 1 ADIF, 2 ADTS
    uint32_t bitrate = 0; // bit/s, ADIF only
    uint32_t samplingRate = 0;
    int32_t length = 0;    // ms
    uint32_t tagBytes = 0; // an ID3v2 tag in front of the stream, header included
    // ADTS: the samples the frames decode to, at the first frame's rate. A
    // part at another rate counts as its length at that rate; FAAD2 gives
    // nothing for the first frame of each part, as it starts again there.
    uint64_t decodedSamples = 0;
};

// Parses a raw AAC stream from the start of `file`: steps over an ID3v2 tag,
// then takes the length from the ADIF bitrate or by counting ADTS frames
// (whole seconds). 0 on success, -1 when no ADIF or ADTS header follows the
// tag or the first ADTS frame names no sampling rate. Leaves the file
// position wherever the parse ended.
int ReadAacHeaderInfo(FILE* file, AacHeaderInfo& info);

// Whether two bytes start an ADTS frame: 12 sync bits, then the layer bits,
// always 00 (which MPEG audio never uses).
bool IsAdtsSync(const uint8_t* bytes);

// The fields of an ADTS header that fix what FAAD2 decodes to: the
// sampling-frequency index, then the channel configuration in the low three
// bits. A stream whose frames change them is decoded part by part, FAAD2
// started again for each.
unsigned AdtsLayout(const uint8_t* header);

// Rate of a sampling-frequency index, 0 for the reserved indices 12 to 15.
uint32_t AacSamplingRate(unsigned index);

// What an MP4 track's AudioSpecificConfig states: the core sampling rate
// (before SBR doubles it) and the channel configuration; 0 and -1 where the
// bytes run out.
struct AacConfig {
    uint32_t coreRate = 0;
    int channels = -1;
};
AacConfig ReadAacConfig(const std::vector<uint8_t>& config);
