#include "support/DirectChain.h"

#include "framework/SSystem.h"

void BuildDirectChain(SSystem& graph, std::unique_ptr<CDecoder> decoder,
                      std::unique_ptr<CEncoder> sink) {
    auto left = std::make_unique<SBuffer>(4096);
    decoder->out.left = sink->in.left = left.get();
    graph.AddBuffer(std::move(left));
    if (decoder->Format().nChannels == 2) {
        auto right = std::make_unique<SBuffer>(4096);
        decoder->out.right = sink->in.right = right.get();
        graph.AddBuffer(std::move(right));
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
