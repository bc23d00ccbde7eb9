// SPDX-License-Identifier: MIT
// Today's files, pinned: 100,000 random texts in the shapes the encoders
// take apart, each through every entry with arguments drawn for it, every
// output folded into one digest per entry and shape. The encoders may get
// faster; their files may not change by one byte.
#include <cstdint>
#include <cstring>
#include <memory>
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
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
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
    std::u16string wide;
    std::string narrow;
    alignas(16) char16_t wideRoom[longestText + 2 * slack];
    alignas(16) char narrowRoom[4 * longestText + 2 * slack];
    const char16_t* utf16 = nullptr;
    size_t utf8Length = 0;
    const char* utf8 = nullptr;

    TextView WideView() const { return TextView(utf16); }
    TextView NarrowView() const {
        return null ? TextView(static_cast<const char*>(nullptr))
                    : TextView(std::string_view(utf8, utf8Length));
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
        text.wide.clear();
        text.narrow.clear();
        // UTF-8 of a lone surrogate: mostly U+FFFD, which converts to '?'
        // as the surrogate does; now and then its own three bytes, not valid.
        rawSurrogates = random.OneIn(8);
        const size_t units = Length(random, text.shape);
        switch (text.shape) {
            case Shape::Prose:
                while (text.wide.size() < units) {
                    Word(random, text);
                    Append(text, random.OneIn(6) ? random.Letter(U",.;:!?\n'-") : U' ');
                }
                break;
            case Shape::Spaced:
                while (text.wide.size() < units) {
                    Append(text, random.OneIn(2) ? U' ' : random.Letter(U"aeiostnrAZ.,\n"));
                }
                break;
            case Shape::Unicode:
            case Shape::Tiny:
                text.null = text.shape == Shape::Tiny && random.OneIn(4);
                while (text.wide.size() < units) {
                    AnyCharacter(random, text);
                }
                break;
            case Shape::LongRests:
                while (text.wide.size() < units) {
                    const uint32_t run =
                        random.OneIn(4) ? random.Between(100, 3000) : random.Between(1, 20);
                    for (uint32_t i = 0; i < run && text.wide.size() < units; ++i) {
                        Append(text, U' ');
                    }
                    for (uint32_t i = random.Between(1, 4); i > 0; --i) {
                        Append(text, random.Letter(U"abcxyz\t\n!\x7F\xE9\x20AC"));
                    }
                }
                break;
            case Shape::EveryByte:
                while (text.wide.size() < units) {
                    Append(text, byteCharacters.units[random.Between(1, 255)]);
                }
                break;
            case Shape::RawBytes:
                while (text.wide.size() < units) {
                    const uint8_t byte = random.OneIn(512) ? 0
                                         : random.OneIn(2)
                                             ? static_cast<uint8_t>(random.Between(32, 126))
                                             : static_cast<uint8_t>(random.Between(1, 255));
                    text.wide += static_cast<char16_t>(byte);
                    text.narrow += static_cast<char>(byte);
                }
                break;
            case Shape::AtTheLimit: {
                // Some with characters of two units or of several UTF-8 bytes, so
                // that units, bytes and characters differ.
                const bool mixed = random.OneIn(3);
                while (text.wide.size() < units) {
                    if (mixed && random.OneIn(16)) {
                        AnyCharacter(random, text);
                    } else {
                        Append(text, random.OneIn(5) ? U' ' : random.Letter(U"abcdefghij"));
                    }
                }
                break;
            }
        }
        Place(random, text);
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
            text.wide += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            text.wide += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            text.wide += static_cast<char16_t>(code);
        }
        if (code >= 0xD800 && code <= 0xDFFF && !rawSurrogates) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            text.narrow += static_cast<char>(code);
        } else if (code < 0x800) {
            text.narrow += static_cast<char>(0xC0 | (code >> 6));
            text.narrow += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text.narrow += static_cast<char>(0xE0 | (code >> 12));
            text.narrow += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text.narrow += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            text.narrow += static_cast<char>(0xF0 | (code >> 18));
            text.narrow += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            text.narrow += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text.narrow += static_cast<char>(0x80 | (code & 0x3F));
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

    // Copies the text to its room at a random offset, the UTF-16 one
    // terminated, with junk after either end.
    static void Place(Random& random, Text& text) {
        const size_t wideAt = random.Below(8);
        char16_t* wide = text.wideRoom + wideAt;
        std::memcpy(wide, text.wide.data(), text.wide.size() * sizeof(char16_t));
        wide[text.wide.size()] = 0;
        for (size_t i = text.wide.size() + 1; i < text.wide.size() + slack; ++i) {
            wide[i] = static_cast<char16_t>(random.Between(1, 0xFFFF));
        }
        text.utf16 = text.null ? nullptr : wide;

        const size_t narrowAt = random.Below(16);
        char* narrow = text.narrowRoom + narrowAt;
        std::memcpy(narrow, text.narrow.data(), text.narrow.size());
        for (size_t i = text.narrow.size(); i < text.narrow.size() + slack; ++i) {
            narrow[i] = static_cast<char>(random.Between(0, 255));
        }
        text.utf8 = narrow;
        text.utf8Length = text.narrow.size();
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
    ExportPath,        // WriteMIDIInstruments itself, for one text in 16
    DefaultsUTF16,     // NoteFileSize and EncodeNoteFile, default options
    DefaultsUTF8,
    OptionsUTF16,  // the same with random options
    OptionsUTF8,
    OptionsDescriptor,  // WriteNoteFileTo with random options, either view
    CInterface,         // TarnwickFileSize and TarnwickEncode, with `truncate`
};
constexpr size_t entryCount = 10;
const char* const entryNames[entryCount] = {
    "ConvertUTF16", "ConvertUTF8",  "ExportDescriptor", "ExportPath",        "DefaultsUTF16",
    "DefaultsUTF8", "OptionsUTF16", "OptionsUTF8",      "OptionsDescriptor", "CInterface"};

// The files of commit 1544b5f, by entry and shape. They must never change:
// a faster encoder that changes one fails here, and the fault is the
// encoder's. An entry's files are changed on purpose never; a new entry or
// shape gets digests of its own, computed from that commit's code.
constexpr uint64_t todaysFiles[entryCount][shapeCount] = {
    // ConvertUTF16
    {0x727E16B65CD1D879, 0xC76A3590BE3D4904, 0x6E44BD7CFD538252, 0x06D3909F6BEB7E68,
     0x0BB524C6E22EA99E, 0x7992190E3BFDF9B8, 0x986471709F2D15B4, 0xCDDD70B1A0250BE7},
    // ConvertUTF8
    {0x727E16B65CD1D879, 0xC76A3590BE3D4904, 0xA617C5710A41EE54, 0x06D3909F6BEB7E68,
     0x0BB524C6E22EA99E, 0xE4C23E4D42B77D93, 0x61C14FAC359680F8, 0xBD8BA0783F3D9CEC},
    // ExportDescriptor
    {0x49049337A3B0C8E7, 0x709213520A6E8F80, 0x5434DEE0F3223E7E, 0xC388E7AF3E0A8201,
     0x9CD3034B94FDD3A3, 0x49FC418361534C0B, 0x5395CE3B5EBD7FC8, 0x55FC467C63C237B8},
    // ExportPath
    {0xF46E914ED31969B2, 0x19B0101A664960AE, 0x97137974447BDCE3, 0x5DA5B5A05B0F7762,
     0xFFA011ACCFC8A0FE, 0x559CEC481241EB05, 0x71AA4CC089360448, 0xBD75ABCBA9AF3748},
    // DefaultsUTF16
    {0xA43F6D2F30935A79, 0x60659708FE4AEF5D, 0x055DA27377EC0EE8, 0x53D2907D432225D2,
     0xDCFCA8FB061731C5, 0xA9857BA9F2A593DD, 0xB84D36F056CB3BB7, 0xB4ACC300B180B1D6},
    // DefaultsUTF8
    {0xF0A76DC1CBDCC702, 0x7DCB09D79D1E8A09, 0x6FA45FA6D528BFC3, 0x53C176BBB7100183,
     0xCA7718FD709ADA92, 0xACAA745B7A548EAB, 0xF48D01B4B428CFA8, 0x9AE6482AF4BA66E3},
    // OptionsUTF16
    {0x78F787D8A26623AA, 0x50ADE52CD0142EE4, 0xE3BA009D687AF339, 0xBA0DB5137012CA12,
     0xE87F538C209135EA, 0x402C2D974F439170, 0xBFB552821B3E0BBC, 0x5C423983EBD028C5},
    // OptionsUTF8
    {0xBE0FDBC26DAF8804, 0xC467306B14717375, 0x6E59CE1576B38D68, 0x3A355E85C20C7E7B,
     0x427BABA18828E2AD, 0xF3954EA31BFDFCF9, 0xFD2D37112F1F391F, 0x460272F4C3A8323C},
    // OptionsDescriptor
    {0x67063704A635AE3F, 0x4DFA1F4F6FDD0D95, 0xF0F582D46F02EC54, 0xF8E31DF061C1AF32,
     0xEB70FFCFD07C80EA, 0x0B7A8E19409E2CE1, 0xCA5664DBF67D41BB, 0xD48B32955693FC7B},
    // CInterface
    {0x69E630666DF677C0, 0xB0CCDFE50BBFE8C6, 0xA0BDD43887F92B33, 0xE6D88BAE9416A8C7,
     0x0AFBF018C589ABCE, 0xD2FC278B9F7370F8, 0xF7062FE4DD097280, 0x4D4793CEADCA8ED0},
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
        // Each as long as the whole file: for one text in four.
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
    void SetUp() override {
        file = open(dir.File("file.mid").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(file, 0);
    }
    void TearDown() override {
        if (file >= 0) {
            close(file);
        }
    }

    // The descriptor rewound for the next file, which is read up to where
    // the writer left the descriptor; not truncated, which would cost more
    // than the file.
    void Rewind() { ASSERT_EQ(lseek(file, 0, SEEK_SET), 0); }

    // What the descriptor holds, up to its position.
    void FoldFile(Digest& digest) {
        const off_t end = lseek(file, 0, SEEK_CUR);
        ASSERT_GE(end, 0);
        digest.Add(static_cast<uint64_t>(end));
        buffer.resize(static_cast<size_t>(end));
        ASSERT_EQ(pread(file, buffer.data(), buffer.size(), 0),
                  static_cast<ssize_t>(buffer.size()));
        digest.Add(buffer.data(), buffer.size());
    }

    int file = -1;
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
                const char* utf8 = text.null ? nullptr : text.utf8;
                TarnwickResult result = {};
                digest.Add(static_cast<uint64_t>(
                    TarnwickFileSize(utf8, text.utf8Length, &options, &result)));
                const size_t size = result.size;
                buffer.assign(size + guard, guardByte);
                digest.Add(static_cast<uint64_t>(
                    TarnwickEncode(utf8, text.utf8Length, &options, buffer.data(), size, &result)));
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
                Rewind();
                digest.Add(WriteNoteFileTo(file, text.utf16, duration, instrument));
                FoldFile(digest);
                break;
            }
            case Entry::OptionsDescriptor: {
                const NoteOptions options = RandomOptions(random);
                Rewind();
                digest.Add(WriteNoteFileTo(
                    file, random.OneIn(2) ? text.WideView() : text.NarrowView(), options));
                FoldFile(digest);
                break;
            }
            case Entry::ExportPath: {
                if (!random.OneIn(16)) {
                    break;
                }
                const int32_t duration = static_cast<int32_t>(ExportDuration(random));
                const int32_t instrument = Instrument(random);
                // Removed first: a file cut short by its writer is flushed to the
                // disk on close by some file systems (ext4), which costs a wait.
                std::remove(dir.File("export.mid").c_str());
                const std::u16string path = U16(dir.File("export.mid"));
                digest.Add(static_cast<uint64_t>(
                    WriteMIDIInstruments(text.utf16, duration, path.c_str(), instrument)));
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
    Digest digests[shapeCount];
    auto text = std::make_unique<Text>();
    TextMaker maker;
    for (uint32_t index = 0; index < textCount; ++index) {
        maker.Make(index, *text);
        Random random(seed + (uint64_t{index} << 8) + static_cast<uint64_t>(entry) + 1);
        Fold(entry, *text, random, digests[static_cast<size_t>(text->shape)]);
        if (HasFatalFailure()) {
            FAIL() << "text " << index;
        }
    }
    const size_t row = static_cast<size_t>(entry);
    for (size_t shape = 0; shape < shapeCount; ++shape) {
        EXPECT_EQ(digests[shape].value, todaysFiles[row][shape])
            << entryNames[row] << ", " << shapeNames[shape] << ": 0x" << std::hex
            << digests[shape].value << " where the files of 1544b5f give 0x"
            << todaysFiles[row][shape];
    }
}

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
