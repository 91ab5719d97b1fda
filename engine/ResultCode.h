#pragma once

// The process-wide result codes hosts see, in their fixed order: the value
// is the index of the code's text, and hosts compare texts, so neither
// moves.
enum class ResultCode : int {
    Success = 0,
    CannotAccessInput = 1,
    CannotAccessOutput = 2,
    InvalidHeader = 3,
    Busy = 4,
    NoDecoder = 5,
    NoEncoder = 6,
    DecoderNotAssigned = 7,
    SourceFormatNotConvertible = 8,
    WriteError = 9,
    InvalidEncodingParameters = 10,
    InputNotSet = 11,
    OutputNotSet = 12,
    AcmInitFailed = 13,
    ConversionNotPossible = 14,
    WmaInitFailed = 15,
    AacInitFailed = 16,
    Mp3InitFailed = 17,
    WscmaMissing = 18,
    SmafConverterMissing = 19,
    WscmaCorrupted = 20,
    Undetermined = 21,
    InvalidPlaybackFormat = 22,
    WaveOutInitFailed = 23,
    InputChannels = 24,
    OutputChannels = 25,
    Unrecognized = 26,
    ConverterExeFailed = 27,
    MmfDecoderInitFailed = 28,
    AmrInitFailed = 29,
};

// One past the last code: the size of the table of texts.
constexpr int kResultCodeCount = static_cast<int>(ResultCode::AmrInitFailed) + 1;
