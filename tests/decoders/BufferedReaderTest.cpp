#include "decoders/BufferedReader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "support/AudioFixtures.h"

namespace {

using fixtures::TempDir;

std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

struct Chunking {
    size_t fileBytes;
    std::vector<size_t> reads; // request sizes in order
};

// Whatever the chunking, the bytes come back in order and AtEnd() turns
// true right after the read that delivered the last byte, never earlier.
TEST(Mp3BufferedReader, DeliversInOrderAndKnowsTheEndAtOnce) {
    const Chunking cases[] = {
        {100, {100}},                // exactly the file in one read
        {100, {40, 60}},             // from the look-ahead buffer
        {100, {500}},                // request longer than the file
        {20000, {100, 8092, 11808}}, // drains the buffer exactly, then reads past it
        {20000, {8192, 8192, 3616}}, // buffer-sized steps
        {20000, {20480}},            // one read larger than the buffer
        {8192, {1, 8191}},           // file of one buffer
        {8193, {8192, 1}},           // one byte behind the buffer
    };
    TempDir dir;
    for (const Chunking& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileBytes << " bytes");
        const auto expected = Counting(c.fileBytes);
        WriteFile(dir.Path("in.bin"), expected);
        FILE* file = std::fopen(dir.Path("in.bin").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        BufferedReader reader(file);
        std::vector<uint8_t> got;
        for (size_t request : c.reads) {
            EXPECT_FALSE(reader.AtEnd());
            std::vector<uint8_t> chunk(request);
            const size_t n = reader.Read(chunk.data(), 1, request);
            got.insert(got.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(n));
        }
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(reader.AtEnd());
        uint8_t byte;
        EXPECT_EQ(reader.Read(&byte, 1, 1), 0u);
        std::fclose(file);
    }
}

TEST(Mp3BufferedReader, RefusesBadRequestsWithErrno) {
    TempDir dir;
    WriteFile(dir.Path("in.bin"), Counting(10));
    FILE* file = std::fopen(dir.Path("in.bin").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    BufferedReader reader(file);
    uint8_t into[16];
    errno = 0;
    EXPECT_EQ(reader.Read(nullptr, 1, 4), 0u);
    EXPECT_EQ(errno, EFAULT);
    errno = 0;
    EXPECT_EQ(reader.Read(into, 0, 4), 0u);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(reader.Read(into, SIZE_MAX / 2, 4), 0u); // size x count wraps
    EXPECT_EQ(errno, EINVAL);
    BufferedReader detached(nullptr);
    errno = 0;
    EXPECT_EQ(detached.Read(into, 1, 4), 0u);
    EXPECT_EQ(errno, EBADF);
    // The refusals cost nothing: the data is still all there.
    EXPECT_EQ(reader.Read(into, 2, 8), 10u);
    std::fclose(file);
}

// A stream that cannot be read (opened for writing) fails its reads; the
// failing call leaves the caller's errno alone, later calls report the
// failure, and the reader never claims to have reached the end.
TEST(Mp3BufferedReader, KeepsAReadErrorForLaterReads) {
    TempDir dir;
    FILE* file = std::fopen(dir.Path("out.bin").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    BufferedReader reader(file);
    uint8_t into[4];
    errno = 1234;
    EXPECT_EQ(reader.Read(into, 1, 4), 0u);
    EXPECT_EQ(errno, 1234);
    errno = 0;
    EXPECT_EQ(reader.Read(into, 1, 4), 0u);
#ifdef _WIN32
    EXPECT_EQ(errno, EIO) << "the C runtime flags the stream without an errno";
#else
    EXPECT_EQ(errno, EBADF);
#endif
    EXPECT_FALSE(reader.AtEnd());
    std::fclose(file);
}

} // namespace
