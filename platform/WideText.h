#pragma once
// Narrow strings (UTF-8, the system code page here) to UTF-16 and back.
#include <string>
#include <string_view>

namespace platform {

// What happens to what does not convert (a malformed byte sequence, a lone
// surrogate).
enum class Unconvertible {
    Replace, // becomes '?': for text shown to people
    Escape,  // a byte b becomes U+DC00 + b and back, so every byte string
             // survives the round trip; UTF-16 with no byte form (a NUL, a
             // lone surrogate outside the escapes) gives "": for file names
};

std::u16string NarrowToWide(std::string_view text, Unconvertible rule);
std::string WideToNarrow(std::u16string_view text, Unconvertible rule);

} // namespace platform
