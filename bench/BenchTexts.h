// SPDX-License-Identifier: MIT
// The texts the benchmarks play: words of ordinary letters with a space
// between them, about one byte in six a rest, some outside ASCII.
#pragma once

#include <cstddef>
#include <string>

namespace tarnwick::bench {

inline std::u16string Text(size_t length) {
    static const char16_t words[] = u"The quick brown fox jumps over the lazy dog; "
                                    u"caf\u00E9 cr\u00E8me br\u00FBl\u00E9e, na\u00EFve "
                                    u"\u00FCber \u20AC5 \u201Cquotes\u201D ";
    std::u16string text;
    for (size_t i = 0; i < length; ++i) {
        text += words[i % (sizeof words / sizeof words[0] - 1)];
    }
    return text;
}

// English prose in plain ASCII, for comparison.
inline std::u16string PlainText(size_t length) {
    static const char16_t words[] = u"It was the best of times, it was the worst of times, "
                                    u"it was the age of wisdom, it was the age of foolishness; ";
    std::u16string text;
    for (size_t i = 0; i < length; ++i) {
        text += words[i % (sizeof words / sizeof words[0] - 1)];
    }
    return text;
}

// Every other byte a rest: single letters, as in a spelt-out word.
inline std::u16string SpacedText(size_t length) {
    std::u16string text;
    for (size_t i = 0; i < length; ++i) {
        text += i % 2 == 1 ? u' ' : static_cast<char16_t>(u'a' + (i / 2) % 26);
    }
    return text;
}

// Words apart by runs of four spaces: long rests, which the wide encoder
// leaves to the entry-by-entry path.
inline std::u16string LongRestText(size_t length) {
    static const char16_t words[] = u"It    was    the    best    of    times,    ";
    std::u16string text;
    for (size_t i = 0; i < length; ++i) {
        text += words[i % (sizeof words / sizeof words[0] - 1)];
    }
    return text;
}

// The shapes of text the benchmarks compare, by name.
inline std::u16string ShapeText(const std::string& shape, size_t length) {
    return shape == "plain"    ? PlainText(length)
           : shape == "spaced" ? SpacedText(length)
           : shape == "rests"  ? LongRestText(length)
                               : Text(length);
}

// A text as UTF-8, as hosts other than Windows hand it over; the texts above
// have no surrogates.
inline std::string UTF8(const std::u16string& text) {
    std::string utf8;
    for (char16_t unit : text) {
        if (unit < 0x80) {
            utf8 += static_cast<char>(unit);
        } else if (unit < 0x800) {
            utf8 += static_cast<char>(0xC0 | unit >> 6);
            utf8 += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | unit >> 12);
            utf8 += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return utf8;
}

}  // namespace tarnwick::bench
