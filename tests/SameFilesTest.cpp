// SPDX-License-Identifier: MIT
// Today's files, pinned: 100,000 random texts in the shapes the encoders
// take apart, through every entry with arguments drawn for each text (the
// costlier entries on a share of the texts), every output folded into one
// digest per entry and shape. The encoders may get faster; their files may
// not change by one byte.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/Windows1252.h"
#include "tarnwick/NoteFile.h"
#include "tarnwick/tarnwick.h"
#include "tarnwick/tarnwick.hpp"
#include "tests/TestSupport.h"

namespace tarnwick::test {
namespace {

constexpr uint64_t seed = 0x5A4D3E2F1B0C9D8Eu;
constexpr uint32_t textCount = 100000;

// SplitMix64: the same numbers on every target, which the standard
// library's distributions are not.
class Random {
public:
    explicit Random(uint64_t start) : state(start) {}
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // The high half, taken modulo in 32 bits, which a 32-bit target does
    // without a call.
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() >> 32) % n; }
    uint32_t Between(uint32_t low, uint32_t high) { return low + Below(high - low + 1); }
    bool OneIn(uint32_t n) { return Below(n) == 0; }
    template <typename T, size_t n>
    T From(const T (&values)[n]) {
        return values[Below(static_cast<uint32_t>(n))];
    }
    // One of the characters of a literal, never its terminator.
    template <size_t n>
    char32_t Letter(const char32_t (&letters)[n]) {
        return letters[Below(static_cast<uint32_t>(n - 1))];
    }

private:
    uint64_t state;
};

// 64-bit FNV-1a; numbers are folded as 8 bytes, low first, on every target.
struct Digest {
    uint64_t value = 0xCBF29CE484222325u;

    void Add(const void* data, size_t size) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            value = (value ^ bytes[i]) * 0x100000001B3u;
        }
    }
    void Add(uint64_t number) {
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<uint8_t>(number >> (8 * i));
        }
        Add(bytes, sizeof bytes);
    }
    // The system's code is left out: errno values differ between systems.
    void Add(const StreamStatus& status) {
        Add(static_cast<uint64_t>(status.error));
        Add(static_cast<uint64_t>(status.offset));
    }
};

enum class Shape : uint8_t {
    Prose,       // ASCII words, punctuation, line breaks
    Spaced,      // every other character a space
    Unicode,     // the code page's characters and others, pairs, lone surrogates
    LongRests,   // runs of spaces, some thousands long
    EveryByte,   // the characters of every byte of the code page
    RawBytes,    // any bytes: UTF-8 mostly not valid, units 1..255
    AtTheLimit,  // around maxNoteTextLength units and past it
    Tiny,        // 0..4 units, null now and then
};
constexpr size_t shapeCount = 8;
const char* const shapeNames[shapeCount] = {"prose",      "spaced",    "unicode",      "long rests",
                                            "every byte", "raw bytes", "at the limit", "tiny"};

// The longest text drawn, in UTF-16 units, and room for its UTF-8 and for
// what follows it.
constexpr size_t longestText = 2 * maxNoteTextLength + 100;
constexpr size_t slack = 64;

// A text as both views take it, from a varying offset of 16-byte aligned
// room (the conversion reads aligned blocks), with junk after its end that
// no entry may read into its file.
struct Text {
    Shape shape = Shape::Prose;
    bool null = false;
    alignas(16) char16_t wideRoom[longestText + 2 * slack];
    alignas(16) char narrowRoom[4 * longestText + 2 * slack];
    char16_t* wide = wideRoom;
    size_t wideLength = 0;
    char* narrow = narrowRoom;
    size_t narrowLength = 0;

    void AddUnit(char16_t unit) { wide[wideLength++] = unit; }
    void AddByte(uint8_t byte) { narrow[narrowLength++] = static_cast<char>(byte); }

    const char16_t* UTF16() const { return null ? nullptr : wide; }
    const char* UTF8() const { return null ? nullptr : narrow; }
    TextView WideView() const { return TextView(UTF16()); }
    TextView NarrowView() const {
        return null ? TextView(UTF8()) : TextView(std::string_view(narrow, narrowLength));
    }
};

// The character of each byte of the code page: itself but at 0x80..0x9F,
// where the code page has typographic characters (and five unassigned
// bytes that stay themselves).
struct ByteCharacters {
    char16_t units[256];
    ByteCharacters() {
        for (int b = 0; b < 256; ++b) {
            units[b] = static_cast<char16_t>(b);
        }
        const auto& high = windows1252::highTable;
        for (size_t slot = 0; slot < sizeof high.units / sizeof *high.units; ++slot) {
            if (high.units[slot] != 0) {
                units[high.bytes[slot]] = high.units[slot];
            }
        }
    }
};

class TextMaker {
public:
    void Make(uint32_t index, Text& text) {
        Random random(seed ^ (uint64_t{index} * 0xD1B54A32D192ED03u));
        // Texts at the limit are long: one in 64; a few more tiny ones.
        const uint32_t kind = random.Below(64);
        text.shape = kind == 0  ? Shape::AtTheLimit
                     : kind < 3 ? Shape::Tiny
                                : static_cast<Shape>(kind % 6);
        text.null = false;
        text.wide = text.wideRoom + random.Below(8);
        text.wideLength = 0;
        text.narrow = text.narrowRoom + random.Below(16);
        text.narrowLength = 0;
        // UTF-8 of a lone surrogate: mostly U+FFFD, which converts to '?'
        // as the surrogate does; now and then its own three bytes, not valid.
        rawSurrogates = random.OneIn(8);
        const size_t units = Length(random, text.shape);
        switch (text.shape) {
            case Shape::Prose:
                while (text.wideLength < units) {
                    Word(random, text);
                    Append(text, random.OneIn(6) ? random.Letter(U",.;:!?\n'-") : U' ');
                }
                break;
            case Shape::Spaced:
                while (text.wideLength < units) {
                    Append(text, random.OneIn(2) ? U' ' : random.Letter(U"aeiostnrAZ.,\n"));
                }
                break;
            case Shape::Unicode:
            case Shape::Tiny:
                text.null = text.shape == Shape::Tiny && random.OneIn(4);
                while (text.wideLength < units) {
                    AnyCharacter(random, text);
                }
                break;
            case Shape::LongRests:
                while (text.wideLength < units) {
                    const uint32_t run =
                        random.OneIn(4) ? random.Between(100, 3000) : random.Between(1, 20);
                    for (uint32_t i = 0; i < run && text.wideLength < units; ++i) {
                        Append(text, U' ');
                    }
                    for (uint32_t i = random.Between(1, 4); i > 0; --i) {
                        Append(text, random.Letter(U"abcxyz\t\n!\x7F\xE9\x20AC"));
                    }
                }
                break;
            case Shape::EveryByte:
                while (text.wideLength < units) {
                    Append(text, byteCharacters.units[random.Between(1, 255)]);
                }
                break;
            case Shape::RawBytes:
                while (text.wideLength < units) {
                    const uint8_t byte = random.OneIn(512) ? 0
                                         : random.OneIn(2)
                                             ? static_cast<uint8_t>(random.Between(32, 126))
                                             : static_cast<uint8_t>(random.Between(1, 255));
                    text.AddUnit(byte);
                    text.AddByte(byte);
                }
                break;
            case Shape::AtTheLimit: {
                // Some with characters of two units or of several UTF-8 bytes, so
                // that units, bytes and characters differ.
                const bool mixed = random.OneIn(3);
                while (text.wideLength < units) {
                    if (mixed && random.OneIn(16)) {
                        AnyCharacter(random, text);
                    } else {
                        Append(text, random.OneIn(5) ? U' ' : random.Letter(U"abcdefghij"));
                    }
                }
                break;
            }
        }
        Finish(random, text);
    }

private:
    static size_t Length(Random& random, Shape shape) {
        if (shape == Shape::Tiny) {
            return random.Below(5);
        }
        if (shape == Shape::AtTheLimit) {
            return random.OneIn(4) ? random.Between(2001, longestText - 4)
                                   : random.Between(maxNoteTextLength - 3, maxNoteTextLength + 3);
        }
        const uint32_t kind = random.Below(100);
        return kind < 80   ? random.Below(64)
               : kind < 97 ? random.Between(64, 300)
               : kind < 99 ? random.Between(300, 1200)
                           : random.Between(1200, maxNoteTextLength + 200);
    }

    void Append(Text& text, char32_t code) {
        if (code >= 0x10000) {
            text.AddUnit(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            text.AddUnit(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            text.AddUnit(static_cast<char16_t>(code));
        }
        if (code >= 0xD800 && code <= 0xDFFF && !rawSurrogates) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            text.AddByte(static_cast<uint8_t>(code));
        } else if (code < 0x800) {
            text.AddByte(static_cast<uint8_t>(0xC0 | (code >> 6)));
            text.AddByte(static_cast<uint8_t>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            text.AddByte(static_cast<uint8_t>(0xE0 | (code >> 12)));
            text.AddByte(static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F)));
            text.AddByte(static_cast<uint8_t>(0x80 | (code & 0x3F)));
        } else {
            text.AddByte(static_cast<uint8_t>(0xF0 | (code >> 18)));
            text.AddByte(static_cast<uint8_t>(0x80 | ((code >> 12) & 0x3F)));
            text.AddByte(static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F)));
            text.AddByte(static_cast<uint8_t>(0x80 | (code & 0x3F)));
        }
    }

    void Word(Random& random, Text& text) {
        for (uint32_t i = random.Between(1, 10); i > 0; --i) {
            const char32_t letter = U'a' + random.Below(26);
            Append(text, random.OneIn(10) ? letter - U'a' + U'A' : letter);
        }
    }

    void AnyCharacter(Random& random, Text& text) {
        const uint32_t kind = random.Below(20);
        if (kind < 6) {
            Append(text, random.Letter(U"abc xyz  ,.!\n"));
        } else if (kind < 9) {
            Append(text, random.Between(0xA0, 0xFF));
        } else if (kind < 12) {
            Append(text, byteCharacters.units[random.Between(0x80, 0x9F)]);
        } else if (kind < 13) {
            Append(text, random.Between(0x80, 0x9F));  // C1 controls
        } else if (kind < 15) {
            const char32_t code = random.Between(0x100, 0xFFFF);
            Append(text, code >= 0xD800 && code <= 0xDFFF ? code - 0x800 : code);
        } else if (kind < 17) {
            Append(text, random.Between(0x10000, 0x10FFFF));
        } else if (kind < 19) {
            Append(text, random.Between(0xD800, 0xDFFF));  // lone, or a low one before a high one
        } else {
            Append(text, random.Between(1, 0x1F));
        }
    }

    // The UTF-16 text terminated, and junk after either end: units that
    // are never 0, so that a conversion that read on would take them.
    static void Finish(Random& random, Text& text) {
        text.wide[text.wideLength] = 0;
        const uint64_t junk = random.Next() | 0x0001000100010001u;
        for (size_t i = 1; i < slack; ++i) {
            text.wide[text.wideLength + i] = static_cast<char16_t>(junk >> (16 * (i % 4)));
        }
        for (size_t i = 0; i < slack; ++i) {
            text.narrow[text.narrowLength + i] = static_cast<char>(junk >> (8 * (i % 8)));
        }
    }

    ByteCharacters byteCharacters;
    bool rawSurrogates = false;
};

// The exported call's arguments: durations at the edges of the delta's
// bytes and past the format's limit, any program number.
uint32_t ExportDuration(Random& random) {
    static const uint32_t edges[] = {0,           1,
                                     6,           127,
                                     128,         16383,
                                     16384,       2097151,
                                     2097152,     maxDuration - 1,
                                     maxDuration, maxDuration + 1,
                                     0x7FFFFFFF,  0x80000000,
                                     0xFFFFFFFF};
    const uint32_t kind = random.Below(4);
    return kind == 0   ? static_cast<uint32_t>(random.Next())
           : kind == 1 ? random.Below(300)
                       : random.From(edges);
}

int32_t Instrument(Random& random) {
    static const int32_t edges[] = {0, 1, 127, 128, 255, 256, -1, INT32_MIN, INT32_MAX};
    return random.OneIn(2) ? static_cast<int32_t>(random.Next()) : random.From(edges);
}

// Valid options of every kind: mappings, scales, keys, ranges, rhythms with
// patterns, lyrics, accompaniment, from the defaults or the melody's.
NoteOptions RandomOptions(Random& random) {
    NoteOptions options = random.OneIn(4) ? MelodyOptions() : NoteOptions();
    if (random.OneIn(8)) {
        return options;
    }
    options.duration = random.OneIn(3) ? random.Between(1, 400) : ExportDuration(random);
    options.program = static_cast<uint8_t>(random.Below(128));
    options.velocity = static_cast<uint8_t>(random.Between(1, 127));
    options.channel = static_cast<uint8_t>(random.Between(1, 16));
    static const uint32_t tempos[] = {1, 3, 4, 15, 100, 120, 60000000};
    options.tempo = random.OneIn(2) ? random.Between(1, 1000) : random.From(tempos);
    static const uint16_t divisions[] = {1, 2, 3, 24, 96, 480, 960, 32767};
    options.division =
        random.OneIn(2) ? static_cast<uint16_t>(random.Between(1, 32767)) : random.From(divisions);
    options.mapping = static_cast<NoteMapping>(random.Below(5));
    options.low = static_cast<uint8_t>(random.Below(117));
    options.high = static_cast<uint8_t>(options.low + 11 + random.Below(117 - options.low));
    options.scale = static_cast<ScaleName>(random.Below(static_cast<uint32_t>(scaleCount)));
    options.key = static_cast<uint8_t>(random.Below(128));
    options.accidentals = static_cast<Accidentals>(random.Below(3));
    options.cipher = static_cast<Cipher>(random.Below(static_cast<uint32_t>(cipherCount)));
    options.rhythm = static_cast<Rhythm>(random.Below(3));
    if (options.rhythm == Rhythm::Pattern) {
        static const NoteValue values[] = {{1, 1},  {1, 2}, {1, 4}, {1, 8},  {1, 16}, {1, 32},
                                           {1, 64}, {3, 2}, {3, 4}, {3, 8},  {3, 16}, {3, 32},
                                           {3, 64}, {1, 3}, {1, 6}, {1, 12}, {1, 24}, {1, 48}};
        options.patternLength = static_cast<uint8_t>(random.Between(1, maxPatternLength));
        for (size_t i = 0; i < options.patternLength; ++i) {
            options.pattern[i] = random.From(values);
        }
    }
    options.lyrics = random.OneIn(2);
    if (options.mapping >= NoteMapping::Scale) {
        options.accompaniment = static_cast<Accompaniment>(random.Below(4));
        options.chordProgram =
            random.OneIn(2) ? accompanimentsProgram : static_cast<uint8_t>(random.Below(128));
    }
    // Drawn values that do not go together, put right.
    for (OptionError error = FindOptionError(options); error != OptionError::None;
         error = FindOptionError(options)) {
        if (error == OptionError::Duration) {
            options.duration = 1;
        } else if (error == OptionError::PatternTicks) {
            options.division = static_cast<uint16_t>(96 * random.Between(1, 8));
        } else if (error == OptionError::PatternBar && options.patternLength > 1) {
            --options.patternLength;
        } else if (error == OptionError::PatternBar) {
            options.pattern[0] = {1, 4};
        } else {
            ADD_FAILURE() << DescribeOptionError(error);
            return NoteOptions();
        }
    }
    return options;
}

// What each entry writes, each with its own digest per shape.
enum class Entry : uint8_t {
    ConvertUTF16,
    ConvertUTF8,
    ExportDescriptor,  // the exported call's job, to a descriptor
    ExportPath,        // WriteMIDIInstruments itself
    DefaultsUTF16,     // NoteFileSize and EncodeNoteFile, default options
    DefaultsUTF8,
    OptionsUTF16,  // the same with random options
    OptionsUTF8,
    OptionsDescriptor,  // WriteNoteFileTo with random options, either view
    CInterface,         // TarnwickFileSize and TarnwickEncode, with `truncate`
};
constexpr size_t entryCount = 10;
// Each entry takes one text in this many, so that the test takes seconds
// under the sanitizers and under node: a file with random options costs some
// ten times the exported call's, and under node each call of the system
// goes through its main thread, which costs more than the file.
constexpr uint32_t oneTextIn[entryCount] = {1, 1, 4, 32, 1, 1, 8, 8, 16, 4};
const char* const entryNames[entryCount] = {
    "ConvertUTF16", "ConvertUTF8",  "ExportDescriptor", "ExportPath",        "DefaultsUTF16",
    "DefaultsUTF8", "OptionsUTF16", "OptionsUTF8",      "OptionsDescriptor", "CInterface"};

// The files of commit 1544b5f, by entry and shape. The library's files do
// not change, on purpose or otherwise, so neither do these: when one
// differs, the encoder is at fault, and the digest is not to be computed
// again to pass. A new entry or shape gets digests of its own, from code
// that passes every one here.
constexpr uint64_t todaysFiles[entryCount][shapeCount] = {
    // ConvertUTF16
    {0xFD870C48D89D4E46, 0x842D92D4376FB8E4, 0x04FDF460E2150A08, 0xE7BA607CB630C9B1,
     0xEB58750E8E1820F1, 0x973CA8669F2745FD, 0x05711AAEC3EC810E, 0x176BD3DDE44EA24F},
    // ConvertUTF8
    {0xFD870C48D89D4E46, 0x842D92D4376FB8E4, 0xD6569FD6839343AA, 0xE7BA607CB630C9B1,
     0xEB58750E8E1820F1, 0xF94855AF1FDD3528, 0x531F47900C7A8AFE, 0xE9486ACE14D253D1},
    // ExportDescriptor
    {0x2AFD69F3B5FCF4A1, 0x39D9C49226BA4BDE, 0xB544D3EF4445484E, 0xA803FEF4D6B9F29B,
     0x95182FABBEDD944A, 0xD86338564B13D231, 0xEE711B04404F3AAC, 0xB0CEBBAD809BF97F},
    // ExportPath
    {0x8C702C5BA35DE6DE, 0xBD6A3BAD5C80E20D, 0xBA2C034FB6B6103B, 0x0319818E11E95311,
     0x9C10E3D68B9F0BC9, 0x9BA5334C0D19683C, 0xA0C5B9A0BCD54AC0, 0x9C9E38726B2EECE7},
    // DefaultsUTF16
    {0x103EFCB191EAB0D1, 0x6E5D9028566BC50F, 0x39242572962922FD, 0xC623CF601343163D,
     0x979147921935D8D3, 0x7DA7074D07388F7E, 0xE0A7FD3A6D69C5E9, 0x46373A42B12C5014},
    // DefaultsUTF8
    {0x323A46DCA67E047D, 0x3471EC9DD5EE0590, 0x23FA65BD8FB0357E, 0x0208F154431BE936,
     0x3FDF9BE4A0DC5AE4, 0x79363E5875ACAFF4, 0x2FD6E4B002B9C974, 0xD39C8C3D9A31570E},
    // OptionsUTF16
    {0x807B47DDA35EB246, 0xB2551035D11D9890, 0x6A9E44E69B387B55, 0x1521185D53F7FEDA,
     0xF8ED21C3C5542628, 0x6AF211FFEFDBB015, 0x85EEF1718965D227, 0xC38FD21EE8A17815},
    // OptionsUTF8
    {0x8A2C53C47258051A, 0x62D167C3480FC5EA, 0xF817FFEDC9C4E360, 0xB008FE2BA8077DDF,
     0x78F8F7EC526080EA, 0x4A9C829DDAF4BB14, 0x6A10986FC858DDE1, 0xF5C6028E512C5953},
    // OptionsDescriptor
    {0x49FD0D864E20D211, 0x96D5E5AC520C23F7, 0xED4A76D061689228, 0x56BB33C3C493C119,
     0xDDFECA83989C9CA3, 0xD2C56B32389D54BB, 0x18259117322612AD, 0xFE81C318034AE92C},
    // CInterface
    {0x6C70B37F9BC74AFB, 0x7C6DC3808B614B14, 0xDFE2E58801A74D4C, 0xBFE829982CFA6450,
     0x09A5E623A69BF04B, 0x719726680DE7D91F, 0x498F1EEF83B873F5, 0xF69F87BD78DBC7E4},
};

constexpr size_t guard = 16;
constexpr uint8_t guardByte = 0xA5;

class SameFilesTest : public ::testing::TestWithParam<Entry> {
protected:
    // The size, the file in a buffer of exactly that size with the bytes
    // after it, then one byte short and null: their status and size, and
    // that nothing at or past the end was touched.
    void FoldEncodings(TextView text, const NoteOptions& options, Random& random, Digest& digest) {
        size_t size = 0;
        digest.Add(NoteFileSize(text, options, size));
        digest.Add(uint64_t{size});
        buffer.assign(size + guard, guardByte);
        size_t written = 0;
        digest.Add(EncodeNoteFile(text, options, buffer.data(), size, written));
        digest.Add(uint64_t{written});
        digest.Add(buffer.data(), buffer.size());
        // One short and null cost a whole encoding each: for one text in four.
        if (!random.OneIn(4)) {
            return;
        }
        if (size > 0) {
            buffer.assign(size + guard, guardByte);
            digest.Add(EncodeNoteFile(text, options, buffer.data(), size - 1, written));
            digest.Add(uint64_t{written});
            digest.Add(buffer.data() + size - 1, guard + 1);
        }
        digest.Add(EncodeNoteFile(text, options, nullptr, size, written));
        digest.Add(uint64_t{written});
    }

    void FoldConversion(TextView text, Digest& digest) {
        NoteText note;
        std::memset(note.bytes, guardByte, sizeof note.bytes);
        digest.Add(ConvertText(text, note));
        digest.Add(uint64_t{note.length});
        digest.Add(uint64_t{note.characters});
        digest.Add(note.bytes, note.length + 1);
    }

#if !defined(_WIN32)
    // The descriptor entries write each file after the ones of its shape
    // before it, read back every few dozen files: a call of the system a
    // file rather than four, which took a minute under node, whose calls go
    // through its main thread.
    static constexpr uint32_t filesPerRead = 64;

    void SetUp() override {
        for (size_t shape = 0; shape < shapeCount; ++shape) {
            const std::string path = dir.File("shape" + std::to_string(shape) + ".mid");
            files[shape] = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(files[shape], 0) << path;
        }
    }
    void TearDown() override {
        for (const int file : files) {
            if (file >= 0) {
                close(file);
            }
        }
    }

    void Written(Shape shape, Digest& digest) {
        if (++unread[static_cast<size_t>(shape)] == filesPerRead) {
            FoldFiles(shape, digest);
        }
    }

    // What the shape's descriptor holds up to its position, which is then
    // rewound; not truncated, which costs more than the files.
    void FoldFiles(Shape shape, Digest& digest) {
        const int file = files[static_cast<size_t>(shape)];
        unread[static_cast<size_t>(shape)] = 0;
        const off_t end = lseek(file, 0, SEEK_CUR);
        ASSERT_GE(end, 0);
        digest.Add(static_cast<uint64_t>(end));
        buffer.resize(static_cast<size_t>(end));
        ASSERT_EQ(pread(file, buffer.data(), buffer.size(), 0),
                  static_cast<ssize_t>(buffer.size()));
        digest.Add(buffer.data(), buffer.size());
        ASSERT_EQ(lseek(file, 0, SEEK_SET), 0);
    }

    void FoldUnread(Digest (&digests)[shapeCount]) {
        for (size_t shape = 0; shape < shapeCount; ++shape) {
            if (unread[shape] > 0) {
                FoldFiles(static_cast<Shape>(shape), digests[shape]);
            }
        }
    }

    int files[shapeCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t unread[shapeCount] = {};
#else
    void FoldUnread(Digest (&)[shapeCount]) {}
#endif

    void Fold(Entry entry, const Text& text, Random& random, Digest& digest) {
        switch (entry) {
            case Entry::ConvertUTF16:
                FoldConversion(text.WideView(), digest);
                break;
            case Entry::ConvertUTF8:
                FoldConversion(text.NarrowView(), digest);
                break;
            case Entry::DefaultsUTF16:
                FoldEncodings(text.WideView(), NoteOptions(), random, digest);
                break;
            case Entry::DefaultsUTF8:
                FoldEncodings(text.NarrowView(), NoteOptions(), random, digest);
                break;
            case Entry::OptionsUTF16:
                FoldEncodings(text.WideView(), RandomOptions(random), random, digest);
                break;
            case Entry::OptionsUTF8:
                FoldEncodings(text.NarrowView(), RandomOptions(random), random, digest);
                break;
            case Entry::CInterface: {
                TarnwickOptions options;
                if (random.OneIn(2)) {
                    TarnwickDefaultOptions(&options);
                } else {
                    TarnwickMelodyOptions(&options);
                }
                options.duration =
                    random.OneIn(2) ? random.Between(1, 300) : ExportDuration(random);
                options.truncate = static_cast<uint8_t>(random.Below(2));
                TarnwickResult result = {};
                digest.Add(static_cast<uint64_t>(
                    TarnwickFileSize(text.UTF8(), text.narrowLength, &options, &result)));
                const size_t size = result.size;
                buffer.assign(size + guard, guardByte);
                digest.Add(static_cast<uint64_t>(TarnwickEncode(
                    text.UTF8(), text.narrowLength, &options, buffer.data(), size, &result)));
                for (const uint64_t field :
                     {uint64_t{static_cast<uint32_t>(result.error)}, uint64_t{result.size},
                      uint64_t{result.characters}, uint64_t{result.offset}}) {
                    digest.Add(field);
                }
                digest.Add(buffer.data(), buffer.size());
                break;
            }
#if !defined(_WIN32)
            case Entry::ExportDescriptor: {
                const uint32_t duration = ExportDuration(random);
                const int32_t instrument = Instrument(random);
                digest.Add(WriteNoteFileTo(files[static_cast<size_t>(text.shape)], text.UTF16(),
                                           duration, instrument));
                Written(text.shape, digest);
                break;
            }
            case Entry::OptionsDescriptor: {
                const NoteOptions options = RandomOptions(random);
                const int file = files[static_cast<size_t>(text.shape)];
                digest.Add(WriteNoteFileTo(
                    file, random.OneIn(2) ? text.WideView() : text.NarrowView(), options));
                Written(text.shape, digest);
                break;
            }
            case Entry::ExportPath: {
                const int32_t duration = static_cast<int32_t>(ExportDuration(random));
                const int32_t instrument = Instrument(random);
                // Removed first: ext4 flushes a file that its opening truncated
                // to the disk when it is closed, which costs a wait.
                std::remove(dir.File("export.mid").c_str());
                const std::u16string path = U16(dir.File("export.mid"));
                digest.Add(static_cast<uint64_t>(
                    WriteMIDIInstruments(text.UTF16(), duration, path.c_str(), instrument)));
                const Bytes written = ReadFileBytes(dir.File("export.mid"));
                digest.Add(uint64_t{written.size()});
                digest.Add(written.data(), written.size());
                break;
            }
#else
            default:
                break;
#endif
        }
    }

    TempDir dir;
    Bytes buffer;
};

TEST_P(SameFilesTest, TodaysFiles) {
    const Entry entry = GetParam();
#if defined(_WIN32)
    if (entry == Entry::ExportDescriptor || entry == Entry::OptionsDescriptor ||
        entry == Entry::ExportPath) {
        GTEST_SKIP() << "no descriptors, and paths are the host test's";
    }
#endif
    Digest digests[shapeCount];
    auto text = std::make_unique<Text>();
    TextMaker maker;
    for (uint32_t index = 0; index < textCount; ++index) {
        maker.Make(index, *text);
        Random random(seed + (uint64_t{index} << 8) + static_cast<uint64_t>(entry) + 1);
        if (random.OneIn(oneTextIn[static_cast<size_t>(entry)])) {
            Fold(entry, *text, random, digests[static_cast<size_t>(text->shape)]);
        }
        if (HasFatalFailure()) {
            FAIL() << "text " << index;
        }
    }
    FoldUnread(digests);
    const size_t row = static_cast<size_t>(entry);
    for (size_t shape = 0; shape < shapeCount; ++shape) {
        EXPECT_EQ(digests[shape].value, todaysFiles[row][shape])
            << entryNames[row] << ", " << shapeNames[shape] << ": 0x" << std::hex
            << digests[shape].value << " where the files of 1544b5f give 0x"
            << todaysFiles[row][shape];
    }
}

void PrintTo(Entry entry, std::ostream* out) { *out << entryNames[static_cast<size_t>(entry)]; }

std::string EntryName(const ::testing::TestParamInfo<Entry>& info) {
    return entryNames[static_cast<size_t>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Entries, SameFilesTest,
                         ::testing::Values(Entry::ConvertUTF16, Entry::ConvertUTF8,
                                           Entry::ExportDescriptor, Entry::ExportPath,
                                           Entry::DefaultsUTF16, Entry::DefaultsUTF8,
                                           Entry::OptionsUTF16, Entry::OptionsUTF8,
                                           Entry::OptionsDescriptor, Entry::CInterface),
                         EntryName);

}  // namespace
}  // namespace tarnwick::test
