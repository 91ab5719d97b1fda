/*
 * Formats a GUID in the braced upper-case form and parses that form back, checking the length,
 * braces, dashes and every hex digit.
 */
#include "control/Guids.h"

#include <cstdio>

std::string GuidToString(REFGUID g) {
    char text[40];
    // Data1 takes eight digits, Data2 and Data3 four each, and every Data4 byte two: 38 characters
    // plus the NUL fit in 40.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

bool GuidFromString(const std::string& text, GUID* guid) {
    // 38 is 32 hex digits, four dashes and two braces.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}')
        return false;
    auto hex = [&](size_t at, size_t digits, uint32_t* value) {
        *value = 0;
        for (size_t i = at; i < at + digits; ++i) {
            const char c = text[i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return false;
            *value = *value << 4 | static_cast<uint32_t>(digit);
        }
        return true;
    };
    if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-')
        return false;
    uint32_t d1, d2, d3, byte;
    if (!hex(1, 8, &d1) || !hex(10, 4, &d2) || !hex(15, 4, &d3))
        return false;
    GUID parsed{d1, static_cast<uint16_t>(d2), static_cast<uint16_t>(d3), {}};
    // Offsets of the Data4 bytes: two before the dash at 24, then six from 25 to 35.
    static constexpr size_t kBytes[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (size_t i = 0; i < 8; ++i) {
        if (!hex(kBytes[i], 2, &byte))
            return false;
        parsed.Data4[i] = static_cast<uint8_t>(byte);
    }
    *guid = parsed;
    return true;
}
