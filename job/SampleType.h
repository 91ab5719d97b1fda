#pragma once
#include <cstddef>

// The sample types a host's buffers hold, interleaved.
enum class SampleType { Float32, Int16, Int32, Float64 };

// Bytes of one sample of `type`.
constexpr size_t SampleBytes(SampleType type) {
    return type == SampleType::Int16 ? 2 : type == SampleType::Float64 ? 8 : 4;
}
