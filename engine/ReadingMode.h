#pragma once
#include <cstdint>

// How far a decoder reaches for an input. Strict reads exactly what the
// control has always read (hosts rely on its refusals); Extended also reads
// the variants real files come in: more names, the content when the name is
// wrong, more WAV forms, mono AAC as mono and, through FFmpeg, every other
// codec.
enum class ReadingMode : uint8_t { Strict, Extended };
