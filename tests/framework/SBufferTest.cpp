/*
 * Tests SBuffer, a ring with a power-of-two capacity, a mask, a write position and a separate
 * unread count for each registered reader. Free space is limited by the slowest reader. Also tests
 * the BlockSteps helpers that connect a block's inputs and move samples between rings. ReadyBuffer
 * resets a buffer and marks it Streaming, the state these writes and reads run in.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "framework/BlockSteps.h"
#include "framework/SBuffer.h"

namespace {

SBuffer ReadyBuffer(int32_t request) {
    SBuffer buffer(request);
    buffer.Reset();
    buffer.state = SState::Streaming;
    return buffer;
}

TEST(SBuffer, CapacityIsTheNextPowerOfTwo) {
    const struct {
        int32_t request, capacity;
    } cases[] = {{4096, 4096}, {3000, 4096}, {4097, 8192}, {0, 2048}, {1, 1}, {2, 2}};
    for (const auto& c : cases) {
        SBuffer buffer(c.request);
        buffer.Reset();
        EXPECT_EQ(buffer.capacity, c.capacity) << "request " << c.request;
        EXPECT_EQ(buffer.mask, static_cast<uint32_t>(c.capacity - 1));
        EXPECT_EQ(buffer.state, SState::ResetDone);
    }
}

TEST(SBuffer, ReadsBackInOrderAcrossTheWrap) {
    SBuffer buffer = ReadyBuffer(4096);
    SBlock reader;
    buffer.AddReader(&reader);
    std::vector<float> first(4000), second(200), out(4000);
    std::iota(first.begin(), first.end(), 0.0f);
    std::iota(second.begin(), second.end(), 5000.0f);

    steps::WriteSamples(&buffer, first.data(), 4000);
    steps::ReadSamples(&buffer, &reader, out.data(), 4000);
    EXPECT_EQ(out, first);
    steps::WriteSamples(&buffer, second.data(), 200);
    // 4000 + 200 = 4200, and 4200 & 4095 = 104.
    EXPECT_EQ(buffer.writePos, 104);
    EXPECT_EQ(buffer.GetAvailable(&reader), 200);
    EXPECT_EQ(buffer.GetFree(), 4096 - 200);

    std::vector<float> back;
    steps::Consume(&buffer, &reader, 200, [&](int32_t, float x) { back.push_back(x); });
    EXPECT_EQ(back, second);
    EXPECT_EQ(buffer.GetAvailable(&reader), 0);
}

TEST(SBuffer, SlowestReaderLimitsTheProducer) {
    SBuffer buffer = ReadyBuffer(4096);
    SBlock fast, slow;
    buffer.AddReader(&fast);
    buffer.AddReader(&slow);
    buffer.Write(10);
    buffer.Read(10, &fast); // fast: 0 unread
    buffer.Write(20);       // fast 20, slow 30
    // Free space is capacity minus the slowest reader's unread count: 30 here.
    EXPECT_EQ(buffer.GetFree(), 4096 - 30);
    EXPECT_EQ(buffer.slowestReader, &slow);

    buffer.Read(25, &slow); // slow 5, fast 20
    EXPECT_EQ(buffer.slowestReader, &fast);
    EXPECT_EQ(buffer.GetFree(), 4096 - 20);
}

TEST(SBuffer, TiedReadersResolveToTheFirstInKeyOrder) {
    SBuffer buffer = ReadyBuffer(64);
    // The two blocks share one array, so pair[0] has the lower address. That address order, not
    // the order of adding, settles a tie.
    SBlock pair[2];
    SBlock* lower = &pair[0];
    SBlock* higher = &pair[1];
    buffer.AddReader(higher);
    buffer.AddReader(lower);
    buffer.Write(8);
    buffer.Read(4, higher); // higher 4, lower 8: lower is slowest
    buffer.Read(4, lower);  // tie at 4 each: the first key wins
    EXPECT_EQ(buffer.slowestReader, lower);
    EXPECT_EQ(buffer.GetFree(), 64 - 4);
}

TEST(SBuffer, ResetKeepsReadersButClearsTheirCounts) {
    SBuffer buffer = ReadyBuffer(16);
    SBlock reader;
    SBlock stranger;
    buffer.AddReader(&reader);
    buffer.Write(5);
    buffer.Reset();
    // Reset keeps the set of readers, zeroes each count and the write position. A block that was
    // never added reads as 0.
    EXPECT_EQ(buffer.readers.size(), 1u);
    EXPECT_EQ(buffer.GetAvailable(&reader), 0);
    EXPECT_EQ(buffer.writePos, 0);
    EXPECT_EQ(buffer.GetAvailable(&stranger), 0);
}

TEST(BlockSteps, StereoConsumerTakesTheSmallerCount) {
    SBuffer left = ReadyBuffer(256), right = ReadyBuffer(256);
    SBlock reader;
    reader.in = {&left, &right};
    // The inputs are Streaming, not ResetDone, so connecting fails until their state is set back.
    ASSERT_FALSE(steps::ConnectInputs(reader, true)) << "inputs not set up yet";
    left.state = right.state = SState::ResetDone;
    ASSERT_TRUE(steps::ConnectInputs(reader, true));
    left.Write(100);
    right.Write(60);
    // A stereo consumer counts min(100, 60).
    EXPECT_EQ(steps::FramesAvailable(reader), 60);
}

TEST(BlockSteps, TransferMovesRingToRingAcrossBothWraps) {
    SBuffer in = ReadyBuffer(16), out = ReadyBuffer(8);
    SBlock reader, outReader;
    in.AddReader(&reader);
    out.AddReader(&outReader);
    std::vector<float> values(16);
    std::iota(values.begin(), values.end(), 0.0f);
    steps::WriteSamples(&in, values.data(), 13); // in: 0..12 at 0..12
    in.Read(10, &reader);                        // 10..12 unread
    steps::WriteSamples(&in, values.data() + 13, 3);
    // The ring of 16 wraps here, leaving nine unread frames: 10..15 then 0..2.
    steps::WriteSamples(&in, values.data(), 3); // wraps: 10..15, 0..2 unread
    out.Write(6);
    out.Read(6, &outReader); // the output's next write wraps at 8
    steps::TransferSamples(&in, &reader, 9, 2, &out, 6);
    EXPECT_EQ(in.GetAvailable(&reader), 0) << "all nine taken";
    std::vector<float> moved(6);
    steps::ReadSamples(&out, &outReader, moved.data(), 6);
    // All nine unread frames are consumed, but only 12..15, 0 and 1 reach the output. The write to
    // the output wraps from position 8 back to 0.
    EXPECT_EQ(moved, (std::vector<float>{12, 13, 14, 15, 0, 1}));
}

TEST(BlockSteps, MonoDropsTheRightInput) {
    SBuffer left(16);
    left.state = SState::ResetDone;
    SBuffer stray(16);
    SBlock reader;
    reader.in = {&left, &stray};
    // A mono connect needs only the left input at ResetDone. It clears in.right and never
    // registers on the stray buffer.
    EXPECT_TRUE(steps::ConnectInputs(reader, false));
    EXPECT_EQ(reader.in.right, nullptr);
    EXPECT_TRUE(stray.readers.empty());
}

} // namespace
