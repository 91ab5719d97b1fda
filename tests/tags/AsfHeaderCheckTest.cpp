/*
 * Tests AsfHeaderFits on hand-built ASF files. Small helpers assemble objects as a GUID, a 64-bit
 * little-endian size and a body, and each failing case bends one size or count so that it no
 * longer fits what holds it. Fits also checks that the check leaves the stream rewound.
 */
#include "tags/AsfHeaderCheck.h"

#include <gtest/gtest.h>
#include <taglib/tbytevectorstream.h>

#include <cstdint>
#include <string>

namespace {

const std::string kHeaderGuid("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
const std::string kExtensionGuid("\xB5\x03\xBF\x5F\x2E\xA9\xCF\x11\x8E\xE3\x00\xC0\x0C\x20\x53\x65",
                                 16);
const std::string kExtendedContentGuid(
    "\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50", 16);
const std::string kMetadataLibraryGuid(
    "\x94\x1C\x23\x44\x98\x94\xD1\x49\xA1\x41\x1D\x13\x4E\x45\x70\x54", 16);
const std::string kContentGuid("\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C",
                               16);

// Little-endian in `bytes` bytes: Le(0x0102, 2) gives 02 01.
std::string Le(uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i) & 0xFF);
    return out;
}

std::string Object(const std::string& guid, const std::string& body, uint64_t extra = 0) {
    // The size counts the 24-byte head (16 GUID bytes and 8 size bytes) plus the body; extra
    // claims bytes that are not there.
    return guid + Le(24 + body.size() + extra, 8) + body;
}

// One attribute "T" = "x" (UTF-16, type 0) in an extended content list of
// `count` entries.
std::string ExtendedContent(uint16_t count) {
    // A name length of 4 for T and its terminator in UTF-16, type 0, a value length of 4, then x
    // and its terminator: 14 bytes, whatever `count` claims.
    const std::string attribute = Le(4, 2) + std::string("T\0\0\0", 4) + Le(0, 2) + Le(4, 2) +
                                  std::string("x\0\0\0", 4);
    return Object(kExtendedContentGuid, Le(count, 2) + attribute);
}

std::string Extension(const std::string& nested) {
    // 16 zero bytes and a 2-byte 6 come ahead of the 4-byte count of nested bytes; a case below
    // writes that count as 500 with nothing after it.
    return Object(kExtensionGuid, std::string(16, '\0') + Le(6, 2) + Le(nested.size(), 4) + nested);
}

std::string Header(const std::string& children, int count, uint64_t extra = 0) {
    // 30 counts the 24-byte head, the 4-byte object count and two more bytes.
    // Header(ExtendedContent(1), 1) holds a 40-byte object (24 + 2 + 14), so its size reads 70.
    return kHeaderGuid + Le(30 + children.size() + extra, 8) + Le(count, 4) + "\x01\x02" + children;
}

bool Fits(const std::string& file) {
    TagLib::ByteVector bytes(file.data(), static_cast<unsigned int>(file.size()));
    TagLib::ByteVectorStream stream(bytes);
    const bool fits = AsfHeaderFits(stream);
    EXPECT_EQ(stream.tell(), 0) << "the stream is left where TagLib starts";
    return fits;
}

TEST(AsfHeaderCheck, ObjectsAndCountsMustFitWhatHoldsThem) {
    // A length of 4, eight zero bytes, then the four bytes that length counts.
    const std::string title = Object(kContentGuid, Le(4, 2) + Le(0, 8) + std::string("x\0\0\0", 4));
    // A record count of 1 followed by 12 zero bytes as that record.
    const std::string library = Object(kMetadataLibraryGuid, Le(1, 2) + std::string(12, '\0'));
    // Trailing bytes after the header, so the file extends past what the header claims.
    const std::string data = std::string(50, '\0');
    // The failing cases each break one rule: count 9 against a single 12-byte record, size 8 below
    // the 24-byte head, a length of 40 over one byte, and a header claiming 100 bytes past the end
    // of the file.
    const struct {
        const char* what;
        std::string file;
        bool fits;
    } cases[] = {
        {"attributes and a title", Header(ExtendedContent(1) + title, 2) + data, true},
        {"nested metadata library", Header(Extension(library), 1) + data, true},
        {"no objects", Header("", 0), true},
        {"65 535 attributes in one", Header(ExtendedContent(0xFFFF), 1) + data, false},
        {"header past the file", Header(ExtendedContent(1), 1, 100), false},
        {"object past the header", Header(Object(kContentGuid, "", 1000), 1) + data, false},
        {"object smaller than its head",
         Header(kContentGuid + Le(8, 8) + std::string(16, '\0'), 1) + data, false},
        {"title longer than its object",
         Header(Object(kContentGuid, Le(40, 2) + Le(0, 8) + "x"), 1) + data, false},
        {"nested list counting too many",
         Header(Extension(Object(kMetadataLibraryGuid, Le(9, 2) + std::string(12, '\0'))), 1) +
             data,
         false},
        {"nested objects past the extension",
         Header(Object(kExtensionGuid, std::string(16, '\0') + Le(6, 2) + Le(500, 4)), 1) + data,
         false},
        {"no header at all", std::string(64, 'x'), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fits(c.file), c.fits) << c.what;
}

} // namespace
