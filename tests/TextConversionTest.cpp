// SPDX-License-Identifier: MIT
#include "platform/TextConversion.h"
#include "platform/UTF8.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tarnwick/tarnwick.hpp"

#include "tests/TestSupport.h"

namespace tarnwick::test {
namespace {

std::string ToCodePage(const std::u16string& text, size_t capacity = 4096) {
    std::string out(capacity, '\xEE');
    const size_t length = ConvertToCodePage(text.c_str(), out.data(), capacity);
    EXPECT_EQ(out[length], '\0');
    return out.substr(0, length);
}

TEST(CodePageTest, Windows1252) {
    const struct {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"", ""},
        {u"AB C", "AB C"},
        {u"\x01\x7F", "\x01\x7F"},
        {u"\u00A0\u00E9\u00FF", "\xA0\xE9\xFF"},
        // The code page's typographic characters at 0x80..0x9F.
        {u"\u20AC\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u017D",
         "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E"},
        {u"\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u017E\u0178",
         "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F"},
        // The five holes of the code page keep their value; the other C1
        // controls are not in it.
        {u"\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"},
        {u"\u0080\u0085\u009F", "???"},
        // No best fit: letters outside the code page are not made plain.
        {u"\u0100\u0141\u4E2D\uFFFD", "????"},
        // A surrogate pair is one character; a lone surrogate is one too.
        {u"a\U0001F600b", "a?b"},
        {u"\xD800", "?"},
        {u"\xDC00\xD800", "??"},
        {u"\xD800\xD800\xDC00", "??"},
        // The text ends at its first NUL.
        {std::u16string(u"ab\0cd", 5), "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToHex(Bytes(c.bytes.begin(), c.bytes.end())));
        EXPECT_EQ(ToCodePage(c.text), c.bytes);
    }
}

// Long texts are converted a block of units at a time: every kind of
// character, at every alignment of the text and cut at many capacities,
// still gives its one byte.
TEST(CodePageTest, LongTextsAtEveryAlignmentAndCut) {
    const struct {
        std::u16string units;
        char byte;
    } kinds[] = {
        {u"a", 'a'}, {u" ", ' '}, {u"\x7F", '\x7F'}, {u"\x01", '\x01'}, {u"\u00A0", '\xA0'},
        {u"\u00E9", '\xE9'}, {u"\u00FF", '\xFF'}, {u"\u0081", '\x81'}, {u"\u0085", '?'},
        {u"\u20AC", '\x80'}, {u"\u201D", '\x94'}, {u"\u0178", '\x9F'}, {u"\u0100", '?'},
        {u"\u0080", '?'},
        {u"\u4E2D", '?'}, {u"\u8000", '?'}, {u"\uFFFD", '?'}, {u"\U0001F600", '?'},
        {u"\xDC00", '?'},
    };
    constexpr size_t kindCount = sizeof kinds / sizeof kinds[0];
    uint32_t state = 7;
    for (int round = 0; round < 40; ++round) {
        // Mostly letters, as texts are, so that whole blocks occur.
        std::u16string text;
        std::string bytes;
        const uint32_t plainShare = static_cast<uint32_t>(round % 4) * 3;
        for (int i = 0; i < 300; ++i) {
            state = state * 1103515245 + 12345;
            const uint32_t r = state >> 16;
            const size_t kind = r % 12 < plainShare ? r % 2 : (r >> 4) % kindCount;
            text += kinds[kind].units;
            bytes += kinds[kind].byte;
        }
        // Sixteen units: both halves of a 32-byte block, where the
        // conversion takes sixteen at a time.
        for (size_t offset = 0; offset < 16; ++offset) {
            const std::u16string padded = std::u16string(offset, u'p') + text;
            for (size_t capacity : {bytes.size() + 1, bytes.size(), size_t{9}, size_t{16},
                                    size_t{17}, size_t{100}, size_t{123}}) {
                SCOPED_TRACE("round " + std::to_string(round) + ", offset " +
                             std::to_string(offset) + ", capacity " + std::to_string(capacity));
                std::string out(capacity, '\xEE');
                const size_t length = ConvertToCodePage(padded.c_str() + offset, out.data(), capacity);
                ASSERT_EQ(length, std::min(bytes.size(), capacity - 1));
                EXPECT_EQ(out.substr(0, length), bytes.substr(0, length));
                EXPECT_EQ(out[length], '\0');
            }
        }
    }
}

// A plain file's text becomes its notes as it is converted. Every unit, in
// each place of a block of letters and spaces, plays what its byte plays
// when the bytes are converted first.
TEST(CodePageTest, EveryUnitPlaysItsBytesNote) {
    const std::u16string letters = u"The quick brown fox jumps over the lazy dog, once more";
    std::vector<uint8_t> direct(4096), converted(4096);
    for (uint32_t unit = 1; unit <= 0xFFFF; ++unit) {
        const size_t at = unit % 40;
        std::u16string text = letters;
        text[at] = static_cast<char16_t>(unit);
        NoteText bytes;
        ASSERT_TRUE(ConvertText(text.c_str(), bytes).Ok());
        size_t directSize = 0;
        size_t convertedSize = 0;
        ASSERT_TRUE(EncodeNoteFile(text.c_str(), NoteOptions(), direct.data(), direct.size(),
                                   directSize)
                        .Ok());
        ASSERT_TRUE(EncodeNoteFile(bytes, NoteOptions(), converted.data(), converted.size(),
                                   convertedSize)
                        .Ok());
        ASSERT_EQ(Bytes(direct.begin(), direct.begin() + directSize),
                  Bytes(converted.begin(), converted.begin() + convertedSize))
            << "unit " << unit << " at " << at;
    }
}

TEST(CodePageTest, StopsAtTheCapacity) {
    EXPECT_EQ(ToCodePage(u"abcdef", 4), "abc");
    EXPECT_EQ(ToCodePage(u"\U0001F600\U0001F600\U0001F600", 3), "??");
    EXPECT_EQ(ToCodePage(u"abc", 1), "");
    char untouched = 'x';
    EXPECT_EQ(ConvertToCodePage(u"abc", &untouched, 0), 0u);
    EXPECT_EQ(untouched, 'x');
}

TEST(CodePageTest, ReadsNoFurtherThanItWrites) {
    // Unterminated: anything read past the third unit would be out of bounds
    // under AddressSanitizer.
    const char16_t units[3] = {u'x', u'y', u'z'};
    char out[3];
    EXPECT_EQ(ConvertToCodePage(units, out, sizeof out), 2u);
    EXPECT_STREQ(out, "xy");
}

// What a UTF-8 path becomes on Windows: UTF-16, whole characters while they
// fit, then the terminator.
TEST(UTF8Test, DecodesWholeCharactersIntoTheRoom) {
    const struct {
        const char* name;
        std::string text;
        size_t capacity;
        std::u16string stored;
        size_t characters;
    } cases[] = {
        {"BMP", "a\xC3\xA9\xE2\x82\xAC", 8, u"a\u00E9\u20AC", 3},
        {"the lowest pair", "\xF0\x90\x80\x80", 8, u"\xD800\xDC00", 1},
        // Each of the low ten bits lands in the second unit.
        {"a pair's low unit", "\xF0\x90\x88\x80", 8, u"\xD800\xDE00", 1},
        {"the highest pair", "\xF4\x8F\xBF\xBF", 8, u"\xDBFF\xDFFF", 1},
        {"room to spare", "ab", 3, u"ab", 2},
        {"one short", "abc", 3, u"ab", 3},
        {"no room for a pair's second unit", "a\xF0\x9F\x8E\xB5", 3, u"a", 2},
        // Nothing after a character that did not fit, even one that would.
        {"nothing after a dropped pair", "\xF0\x9F\x8E\xB5" "b", 2, u"", 2},
        {"room for the terminator only", "a", 1, u"", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string out(c.capacity + 1, u'\xEEEE');
        const UTF8Decoding decoding = DecodeUTF8(c.text.data(), c.text.size(), out.data(), c.capacity);
        EXPECT_TRUE(decoding.valid);
        EXPECT_EQ(decoding.characters, c.characters);
        EXPECT_EQ(out.substr(0, c.stored.size() + 1), c.stored + u'\0');
        // Past the capacity nothing is written.
        EXPECT_EQ(out[c.capacity], u'\xEEEE');
    }
    char16_t untouched = u'x';
    EXPECT_EQ(DecodeUTF8("abc", 3, &untouched, 0).characters, 3u);
    EXPECT_EQ(untouched, u'x');
}

#if !defined(_WIN32)
TEST(PathTest, ConvertsToUTF8) {
    const struct {
        std::u16string path;
        std::string utf8;
    } cases[] = {
        {u"a/b.mid", "a/b.mid"},
        {u"\u00E9", "\xC3\xA9"},
        // U+0080 is the first unit past ASCII, even after a run of it.
        {u"abcdefg\u0080", "abcdefg\xC2\x80"},
        {u"\u07FF", "\xDF\xBF"},
        {u"\u0800", "\xE0\xA0\x80"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        {u"\U00010000", "\xF0\x90\x80\x80"},
        {u"\U0001F3B5", "\xF0\x9F\x8E\xB5"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {u"", ""},
    };
    for (const auto& c : cases) {
        NativePath storage;
        int error = 0;
        const PathChar* path = ConvertPath(c.path.c_str(), storage, error);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(std::string(path), c.utf8);
    }
}

TEST(PathTest, RefusesWhatCannotNameTheFile) {
    const std::u16string longest(pathCapacity - 1, u'a');
    const std::u16string tooLong(pathCapacity, u'a');
    const std::u16string tooLongAtTheEnd = std::u16string(pathCapacity - 2, u'a') + u"\u00E9";
    const struct {
        const char16_t* path;
        int error;
    } cases[] = {
        {nullptr, EINVAL},
        {u"a\xD800", EILSEQ},
        {u"a\xD800z", EILSEQ},
        {u"\xDC00", EILSEQ},
        {tooLong.c_str(), ENAMETOOLONG},
        {tooLongAtTheEnd.c_str(), ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        NativePath storage;
        int error = 0;
        EXPECT_EQ(ConvertPath(c.path, storage, error), nullptr);
        EXPECT_EQ(error, c.error);
    }
    NativePath storage;
    int error = 0;
    EXPECT_NE(ConvertPath(longest.c_str(), storage, error), nullptr);
}
#endif

}  // namespace
}  // namespace tarnwick::test
