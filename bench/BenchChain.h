#pragma once
// The benchmark drivers' one conversion: decoder -> encoder, nothing between.
#include <cstdio>
#include <memory>

#include "engine/CDecoder.h"
#include "engine/Result.h"
#include "support/DirectChain.h"

// Opens the decoder, then the encoder with the record makeParams builds
// from the input's format, and runs the chain. False, with the reason on
// stderr, when either refuses or a write fails.
template <class Encoder, class MakeParams>
bool ConvertDirect(std::unique_ptr<CDecoder> decoder, std::unique_ptr<Encoder> encoder,
                   MakeParams&& makeParams) {
    if (!decoder->Open() || !encoder->Open(makeParams(decoder->Format()))) {
        std::fprintf(stderr, "%s\n", GetLastResultText().c_str());
        return false;
    }
    if (!RunDirectChain(std::move(decoder), std::move(encoder))) {
        std::fprintf(stderr, "write error\n");
        return false;
    }
    return true;
}
