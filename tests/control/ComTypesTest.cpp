/*
 * Tests the BSTR and VARIANT helpers. A BSTR carries a four-byte byte count before its characters
 * and a terminator after them. Text converts between UTF-16 BSTRs and UTF-8 narrow strings in both
 * directions, and each unit that cannot convert becomes '?'. VariantClear releases the string a
 * VARIANT holds.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "control/ComTypes.h"

namespace {

TEST(ComTypes, BstrIsLengthPrefixedAndTerminated) {
    BSTR text = SysAllocString(u"héllo");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 5u);
    EXPECT_EQ(text[5], 0);
    uint32_t prefix;
    // The count sits in the four bytes just before the returned pointer and is copied out with
    // memcpy. Five UTF-16 units make 10 bytes.
    std::memcpy(&prefix, reinterpret_cast<uint8_t*>(text) - 4, 4);
    EXPECT_EQ(prefix, 10u) << "the prefix counts bytes";
    SysFreeString(text);
    // A null BSTR counts as empty, and freeing null is accepted.
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(ComTypes, NarrowConversionRoundTripsAndMarksWhatCannotConvert) {
    const struct {
        std::u16string wide;
        std::string narrow;
    } cases[] = {
        {u"C:/music/a.wav", "C:/music/a.wav"},
        {u"m\u00fcsik/\u266b.mp3", "m\xc3\xbcsik/\xe2\x99\xab.mp3"},
        {u"\U0001F3B5.ogg", "\xf0\x9f\x8e\xb5.ogg"},
    };
    for (const auto& c : cases) {
        BSTR wide = SysAllocStringLen(c.wide.data(), static_cast<UINT>(c.wide.size()));
        EXPECT_EQ(BstrToNarrow(wide), c.narrow);
        BSTR back = NarrowToBstr(c.narrow);
        EXPECT_EQ(std::u16string(back, SysStringLen(back)), c.wide);
        SysFreeString(wide);
        SysFreeString(back);
    }
    // 0xD800 is a high surrogate with no low surrogate after it, so it has no UTF-8 form.
    const char16_t loneSurrogate[] = {u'a', 0xD800, u'b'};
    BSTR odd = SysAllocStringLen(loneSurrogate, 3);
    EXPECT_EQ(BstrToNarrow(odd), "a?b");
    SysFreeString(odd);
    // \xff never starts UTF-8, and \xc3 opens a two-byte sequence that z cuts short, so each
    // becomes one '?'.
    BSTR malformed = NarrowToBstr("a\xff\xc3z");
    EXPECT_EQ(std::u16string(malformed, SysStringLen(malformed)), u"a??z");
    SysFreeString(malformed);
    // Empty text gives a null BSTR, and a null BSTR converts back to empty text.
    EXPECT_EQ(NarrowToBstr(""), nullptr);
    EXPECT_EQ(BstrToNarrow(nullptr), "");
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
