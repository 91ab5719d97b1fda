#include <gtest/gtest.h>

#include "decoders/CDecWma.h"
#include "encoders/CEncMmf.h"
#include "encoders/CEncWma.h"
#include "job/FormatTable.h"

namespace {

// A rate left to the input stays the input's unless the format cannot carry
// it: MPEG audio has nothing below 8 kHz.
TEST(FormatTable, DefaultOutputRateIsTheInputsAboveTheFormatsFloor) {
    const struct {
        FormatId format;
        uint32_t input, expected;
    } cases[] = {
        {FormatId::Mp3, 6000, 8000},   {FormatId::Mp3, 8000, 8000},
        {FormatId::Mp3, 11025, 11025}, {FormatId::Wav, 6000, 6000},
        {FormatId::Ogg, 4000, 4000},   {FormatId::Mmf, 4000, 4000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultOutputRate(FormatFor(c.format), c.input), c.expected)
            << FormatFor(c.format).name << " from " << c.input;
}

// Availability answers what the codec's own probe answers, and nothing is
// available that has no decoder or encoder.
TEST(FormatTable, AvailabilityFollowsTheCodecsProbes) {
    EXPECT_EQ(CanRead(FormatFor(FormatId::Wma)), CDecWma(nullptr).IsAvailable());
    EXPECT_EQ(CanWrite(FormatFor(FormatId::Wma)), CEncWma(nullptr).IsAvailable());
    EXPECT_EQ(CanWrite(FormatFor(FormatId::Mmf)), CEncMmf(nullptr).IsAvailable());
    for (const FormatRow& row : Formats()) {
        SCOPED_TRACE(row.name);
        if (!row.makeDecoder || !row.canRead) {
            EXPECT_EQ(CanRead(row), row.makeDecoder != nullptr);
        }
        if (!row.makeEncoder || !row.canWrite) {
            EXPECT_EQ(CanWrite(row), row.makeEncoder != nullptr);
        }
    }
}

} // namespace
