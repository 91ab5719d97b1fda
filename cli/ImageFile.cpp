/*
 * Encodes a PixelSurface of packed pixels (alpha in the top byte, then red, green, blue) into one
 * of four image formats in memory, then writes the bytes to a file in one go. PNG keeps alpha
 * through a zlib stream of stored blocks whose CRC and Adler checksums are computed here, so no
 * compression library is needed. ICO keeps alpha as BGRA rows plus a 1-bit transparency mask. BMP
 * and PPM drop alpha by blending each channel over white. WriteImageFile picks the encoder from
 * the path's suffix before opening anything.
 */
#include "cli/ImageFile.h"

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Big-endian, as PNG stores its lengths, sizes and checksums.
void Put32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// The CRC-32 every PNG chunk ends with, taken over its type and data; the 256-entry table is built
// once, on the first call.
uint32_t Crc32(const uint8_t* data, size_t size) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Lays out the length, the four-byte type, the data, then the CRC; `start` marks the type so that
// the CRC skips the length field.
void Chunk(Bytes& png, const char* type, const Bytes& data) {
    Put32(png, static_cast<uint32_t>(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    Put32(png, Crc32(png.data() + start, png.size() - start));
}

// A zlib stream of stored (uncompressed) blocks: an icon is tiny, and this
// needs no compressor.
Bytes ZlibStored(const Bytes& raw) {
    // Each stored block holds at most 65535 bytes: a byte marking the last block, then the length
    // and its one's complement, low byte first. 70000 raw bytes give a 65535-byte block then a
    // final 4465-byte one; the do-while still emits one empty final block for empty input.
    Bytes out{0x78, 0x01};
    size_t at = 0;
    do {
        const size_t size = std::min<size_t>(raw.size() - at, 65535);
        out.push_back(at + size == raw.size() ? 1 : 0);
        out.push_back(static_cast<uint8_t>(size));
        out.push_back(static_cast<uint8_t>(size >> 8));
        out.push_back(static_cast<uint8_t>(~size));
        out.push_back(static_cast<uint8_t>(~size >> 8));
        out.insert(out.end(), raw.begin() + at, raw.begin() + at + size);
        at += size;
    } while (at < raw.size());
    // The Adler-32 checksum of the uncompressed bytes, stored big-endian, ends the zlib stream.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Put32(out, b << 16 | a);
    return out;
}

Bytes Png(const PixelSurface& s) {
    // The fixed PNG signature, then IHDR, a single IDAT holding every row, and an empty IEND.
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    Put32(header, static_cast<uint32_t>(s.Width()));
    Put32(header, static_cast<uint32_t>(s.Height()));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, no interlace
    Chunk(png, "IHDR", header);
    Bytes raw;
    // Each scanline starts with its filter byte; pixels go top down as R, G, B, A taken from the
    // packed value.
    for (int y = 0; y < s.Height(); ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < s.Width(); ++x) {
            const Pixel p = s.At(x, y);
            raw.insert(raw.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                   static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 24)});
        }
    }
    Chunk(png, "IDAT", ZlibStored(raw));
    Chunk(png, "IEND", {});
    return png;
}

// Little-endian, as BMP and ICO store their fields.
void PutLittle(Bytes& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The device-independent bitmap header both BMP and ICO start their image
// with; `rows` is the height it declares.
void BitmapInfo(Bytes& out, const PixelSurface& s, int rows, int bits, uint32_t imageSize) {
    // The header's own size, 40 bytes, leads it.
    PutLittle(out, 40, 4);
    PutLittle(out, static_cast<uint32_t>(s.Width()), 4);
    PutLittle(out, static_cast<uint32_t>(rows), 4);
    PutLittle(out, 1, 2); // planes
    PutLittle(out, static_cast<uint32_t>(bits), 2);
    PutLittle(out, 0, 4); // no compression
    PutLittle(out, imageSize, 4);
    for (int i = 0; i < 4; ++i)
        PutLittle(out, 0, 4); // resolution, palette
}

// One channel of `p`, picked by `shift`, blended over white with rounding: black at alpha 128
// gives (0 + 255·127 + 127) / 255 = 127; alpha 255 keeps the channel and alpha 0 gives 255.
uint8_t OverWhite(Pixel p, int shift) {
    const uint32_t alpha = p >> 24, c = (p >> shift) & 0xFF;
    return static_cast<uint8_t>((c * alpha + 255 * (255 - alpha) + 127) / 255);
}

// An icon of one 32-bit image: colour rows bottom up (BGRA), then the
// 1-bit mask older readers use (set where the picture is transparent).
Bytes Ico(const PixelSurface& s) {
    // Mask rows pad to a multiple of 4 bytes: a 16-pixel-wide icon needs 4 per row, a 40-wide one
    // 8.
    const int maskStride = (s.Width() + 31) / 32 * 4;
    const uint32_t imageSize =
        static_cast<uint32_t>(s.Width() * s.Height() * 4 + maskStride * s.Height());
    Bytes ico;
    PutLittle(ico, 0, 2);
    PutLittle(ico, 1, 2); // an icon
    PutLittle(ico, 1, 2); // one image
    // Width and height take one byte each in the directory entry.
    ico.push_back(static_cast<uint8_t>(s.Width()));
    ico.push_back(static_cast<uint8_t>(s.Height()));
    ico.insert(ico.end(), {0, 0}); // no palette
    PutLittle(ico, 1, 2);          // planes
    PutLittle(ico, 32, 2);
    // The image's size in bytes: the 40-byte bitmap header plus the colour rows and the mask.
    PutLittle(ico, 40 + imageSize, 4);
    // 22 is the 6-byte file header plus this 16-byte entry.
    PutLittle(ico, 22, 4); // the image follows this entry
    // The declared height is doubled because the colour rows and the mask are stacked as one
    // image.
    BitmapInfo(ico, s, 2 * s.Height(), 32, imageSize);
    // Written little-endian, a packed pixel comes out as B, G, R, A bytes.
    for (int y = s.Height() - 1; y >= 0; --y)
        for (int x = 0; x < s.Width(); ++x)
            PutLittle(ico, s.At(x, y), 4);
    for (int y = s.Height() - 1; y >= 0; --y) {
        Bytes row(static_cast<size_t>(maskStride), 0);
        // A bit is set, most significant first, for each pixel whose alpha is 0.
        for (int x = 0; x < s.Width(); ++x)
            if (s.At(x, y) >> 24 == 0)
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        ico.insert(ico.end(), row.begin(), row.end());
    }
    return ico;
}

// A 24-bit bitmap over white, rows bottom up, each padded to 4 bytes.
Bytes Bmp(const PixelSurface& s) {
    // Rows pad to 4 bytes: a width of 5 needs 15 bytes, padded to 16.
    const int stride = (s.Width() * 3 + 3) / 4 * 4;
    const uint32_t imageSize = static_cast<uint32_t>(stride * s.Height());
    Bytes bmp{'B', 'M'};
    // The 14-byte file header: the whole file's size, a reserved zero, and the offset, 54, where
    // the pixels start.
    PutLittle(bmp, 14 + 40 + imageSize, 4);
    PutLittle(bmp, 0, 4);
    PutLittle(bmp, 14 + 40, 4);
    BitmapInfo(bmp, s, s.Height(), 24, imageSize);
    for (int y = s.Height() - 1; y >= 0; --y) {
        // Shifts 0, 8, 16 write blue, green, red, the order BMP rows store.
        for (int x = 0; x < s.Width(); ++x)
            for (int shift : {0, 8, 16})
                bmp.push_back(OverWhite(s.At(x, y), shift));
        bmp.resize(bmp.size() + static_cast<size_t>(stride - s.Width() * 3), 0);
    }
    return bmp;
}

Bytes Ppm(const PixelSurface& s) {
    // Binary PPM with a maximum of 255; rows go top down as red, green, blue, with no padding.
    const std::string header =
        "P6\n" + std::to_string(s.Width()) + " " + std::to_string(s.Height()) + "\n255\n";
    Bytes ppm(header.begin(), header.end());
    for (int y = 0; y < s.Height(); ++y) {
        for (int x = 0; x < s.Width(); ++x) {
            for (int shift : {16, 8, 0})
                ppm.push_back(OverWhite(s.At(x, y), shift));
        }
    }
    return ppm;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

bool WriteImageFile(const std::string& path, const PixelSurface& surface) {
    Bytes bytes;
    // The suffix match is case-sensitive, so "x.PNG" is refused.
    if (EndsWith(path, ".png"))
        bytes = Png(surface);
    else if (EndsWith(path, ".ppm"))
        bytes = Ppm(surface);
    else if (EndsWith(path, ".ico"))
        bytes = Ico(surface);
    else if (EndsWith(path, ".bmp"))
        bytes = Bmp(surface);
    else
        return false;
    // The file is opened only after encoding, so an unknown suffix never creates or truncates it.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // Released so that fclose's own result counts: a buffered write that fails on close also gives
    // false.
    return std::fclose(file.release()) == 0 && written;
}
