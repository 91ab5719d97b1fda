#pragma once
// The benchmark drivers' one conversion: decoder -> encoder, nothing between.
#include <cstdio>
#include <memory>

#include "engine/CDecoder.h"
#include "engine/Result.h"
#include "support/DirectChain.h"

// Why a codec refused its open: its text, then what failed when it knows.
inline bool SayRefusal(const Status& status) {
    std::fprintf(stderr, "%s\n", ResultMessage(status.code));
    if (!status.detail.empty())
        std::fprintf(stderr, "%s\n", status.detail.c_str());
    return false;
}

// Opens the decoder, then the encoder with the record makeParams builds
// from the input's format, and runs the chain. False, with the reason on
// stderr, when either refuses or a write fails.
template <class Encoder, class MakeParams>
bool ConvertDirect(std::unique_ptr<CDecoder> decoder, std::unique_ptr<Encoder> encoder,
                   MakeParams&& makeParams) {
    if (!decoder->Open())
        return SayRefusal(decoder->OpenStatus());
    if (!encoder->Open(makeParams(decoder->Format())))
        return SayRefusal(encoder->OpenStatus());
    if (!RunDirectChain(std::move(decoder), std::move(encoder))) {
        std::fprintf(stderr, "write error\n");
        return false;
    }
    return true;
}
