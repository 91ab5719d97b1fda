/*
 * Writes and reads the control's extent through an IStream as three little-endian 32-bit words:
 * version, width, height. Both functions pass on the stream's own failure code, and give E_FAIL
 * when fewer than the 12 bytes move.
 */
#include "control/ExtentStream.h"

#include "engine/ByteOrder.h"

HRESULT SaveExtent(IStream* stream, const SIZEL& extent) {
    if (!stream)
        return E_POINTER;
    uint8_t bytes[kExtentStreamSize];
    PutLittleEndian(bytes, kExtentStreamVersion, 4);
    PutLittleEndian(bytes + 4, static_cast<uint32_t>(extent.cx), 4);
    PutLittleEndian(bytes + 8, static_cast<uint32_t>(extent.cy), 4);
    ULONG written = 0;
    const HRESULT result = stream->Write(bytes, sizeof bytes, &written);
    if (Failed(result))
        return result;
    // A short write counts as a failure even when Write itself succeeded.
    return written == sizeof bytes ? S_OK : E_FAIL;
}

HRESULT LoadExtent(IStream* stream, SIZEL* extent) {
    if (!stream || !extent)
        return E_POINTER;
    uint8_t bytes[kExtentStreamSize];
    ULONG read = 0;
    const HRESULT result = stream->Read(bytes, sizeof bytes, &read);
    if (Failed(result))
        return result;
    // Equal or older versions load. *extent is written only after every check has passed.
    if (read != sizeof bytes || LittleEndian32(bytes) > kExtentStreamVersion)
        return E_FAIL;
    extent->cx = static_cast<LONG>(LittleEndian32(bytes + 4));
    extent->cy = static_cast<LONG>(LittleEndian32(bytes + 8));
    return S_OK;
}
