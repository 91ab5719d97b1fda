#include <gtest/gtest.h>

#include <cstring>

#include "platform/ComTypes.h"

namespace {

TEST(ComTypes, BstrIsLengthPrefixedAndTerminated) {
    BSTR text = SysAllocString(u"héllo");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 5u);
    EXPECT_EQ(text[5], 0);
    uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<uint8_t*>(text) - 4, 4);
    EXPECT_EQ(prefix, 10u) << "the prefix counts bytes";
    SysFreeString(text);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

std::u16string Wide(BSTR text) { return {text, SysStringLen(text)}; }

// File names are bytes: valid UTF-8 becomes its text, any other byte the
// escape U+DC00 + byte, and every byte string comes back unchanged, so a
// name can never turn into another file's name on the way.
TEST(ComTypes, NarrowConversionIsLosslessForEveryByteString) {
    const struct {
        std::string narrow;
        std::u16string wide;
    } cases[] = {
        {"C:/music/a.wav", u"C:/music/a.wav"},
        {"m\xc3\xbcsik/\xe2\x99\xab.mp3", u"m\u00fcsik/\u266b.mp3"},
        {"\xf0\x9f\x8e\xb5.ogg", u"\U0001F3B5.ogg"},
        {"keep\xff\xfe.wav", u"keep\xdcff\xdcfe.wav"},     // Latin-1 bytes
        {"a\xc3z", u"a\xdcc3z"},                           // cut sequence
        {"\xc0\xaf", u"\xdcc0\xdcaf"},                     // overlong '/'
        {"\xed\xb2\x80", u"\xdced\xdcb2\xdc80"},           // an encoded escape
        {"\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80"}, // past U+10FFFF
        {"\x80x\xe2\x99", u"\xdc80x\xdce2\xdc99"},         // stray and cut
    };
    for (const auto& c : cases) {
        BSTR wide = NarrowToBstr(c.narrow);
        EXPECT_EQ(Wide(wide), c.wide) << c.narrow;
        EXPECT_EQ(BstrToNarrow(wide), c.narrow);
        SysFreeString(wide);
    }
    std::string everyByte;
    for (int pass = 0; pass < 2; ++pass)
        for (int byte = 1; byte < 256; ++byte)
            everyByte.push_back(static_cast<char>(byte));
    BSTR wide = NarrowToBstr(everyByte);
    EXPECT_EQ(BstrToNarrow(wide), everyByte);
    SysFreeString(wide);
    EXPECT_EQ(NarrowToBstr(""), nullptr);
    EXPECT_EQ(BstrToNarrow(nullptr), "");
}

// A BSTR no byte string converts to names no file: the empty name, which
// every open refuses, rather than a stand-in that could name another file.
TEST(ComTypes, AWideNameWithoutABytesFormIsNoName) {
    const std::u16string cases[] = {
        {u'a', char16_t(0xD800), u'b'}, // lone high surrogate
        {u'a', char16_t(0xDC41)},       // low surrogate below the escapes
        {u'a', u'\0', u'b'},            // a NUL would cut the name short
    };
    for (const auto& c : cases) {
        BSTR odd = SysAllocStringLen(c.data(), static_cast<UINT>(c.size()));
        EXPECT_EQ(BstrToNarrow(odd), "");
        SysFreeString(odd);
    }
}

TEST(ComTypes, VariantClearFreesItsString) {
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(value.vt, VT_EMPTY);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(u"x");
    VariantClear(&value); // a leak here shows under LeakSanitizer
    EXPECT_EQ(value.vt, VT_EMPTY);
}

} // namespace
