#pragma once
// The control's persisted state: its extent, in 12 little-endian bytes
// (format version, width, height in HIMETRIC). The same bytes are the
// "Contents" stream of a storage.
#include "platform/OleInterfaces.h"

inline constexpr uint32_t kExtentStreamVersion = 0x0300;
inline constexpr ULONG kExtentStreamSize = 12;
inline constexpr OLECHAR kContentsStreamName[] = u"Contents";

HRESULT SaveExtent(IStream* stream, const SIZEL& extent);
// A newer version than ours, or a stream that ends early, is refused with
// E_FAIL and leaves *extent as it was.
HRESULT LoadExtent(IStream* stream, SIZEL* extent);
