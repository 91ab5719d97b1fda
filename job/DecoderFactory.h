#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/CDecoder.h"
#include "engine/ReadingMode.h"

// Chooses a decoder by the name's extension, case-insensitively. Strict:
// only a 4-character extension (dot included) of the format table's own;
// extended: any length, and the further input names of each row. Only
// constructs; the caller opens it.
std::unique_ptr<CDecoder> CreateDecoderForFile(const char* fileName,
                                               ReadingMode reading = ReadingMode::Strict);

// A decoder of the file, opened, or null with the status saying why.
struct OpenedDecoder {
    std::unique_ptr<CDecoder> decoder;
    Status status;
};

// Strict: the decoder its name chooses (code 5 when none fits). Extended:
// when the name chooses none, or its decoder refuses the file, the decoder
// its content names, and then FFmpeg; the name's refusal stands when none
// of them takes the file. stopAsked, when given, is asked while each
// decoder opens: true ends the search with nothing.
OpenedDecoder OpenDecoderForFile(const std::string& fileName, ReadingMode reading,
                                 const std::function<bool()>& stopAsked = {});

// A second decoder of a file already open with `format` (a playback's seek
// back, on its worker thread); null unless it opens with the same rate and
// channels.
std::unique_ptr<CDecoder> OpenDecoderAgain(const std::string& fileName, const WAVEFORMATEX& format,
                                           ReadingMode reading);
