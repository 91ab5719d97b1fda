/*
 * Joins a decoder straight to an encoder with one buffer per channel inside an SSystem, runs the
 * graph on the calling thread, and reports the encoder's run result.
 */
#include "support/DirectChain.h"

#include <algorithm>

#include "framework/SSystem.h"

void BuildDirectChain(SSystem& graph, std::unique_ptr<CDecoder> decoder,
                      std::unique_ptr<CEncoder> sink) {
    // The channel count is clamped, so a format of 0 channels still gets one buffer and a wide one
    // never passes kMaxChannels.
    const int channels = std::clamp<int>(decoder->Format().nChannels, 1, kMaxChannels);
    for (int channel = 0; channel < channels; ++channel) {
        auto buffer = std::make_unique<SBuffer>(4096);
        decoder->out[channel] = sink->in[channel] = buffer.get();
        graph.AddBuffer(std::move(buffer));
    }
    graph.AddBlock(std::move(decoder));
    graph.AddBlock(std::move(sink));
}

bool RunDirectChain(std::unique_ptr<CDecoder> decoder, std::unique_ptr<CEncoder> sink) {
    SSystem graph;
    const CEncoder* output = sink.get();
    BuildDirectChain(graph, std::move(decoder), std::move(sink));
    graph.Execute();
    return output->RunFailure() == ResultCode::Success;
}
