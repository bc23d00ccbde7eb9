// SPDX-License-Identifier: MIT
// The C++ library's options, memory encoding and UTF-8, against the
// exported call and against rules written out here.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileStream.h"
#include "tarnwick/tarnwick.h"
#include "tarnwick/tarnwick.hpp"
#include "tests/ExpectedFile.h"
#include "tests/TestSupport.h"
#include "tests/WorkedExamples.h"

namespace tarnwick::test {
namespace {

// Leaves the other fields at their defaults, which is what lets a test compare the result with the
// exported call, since that call takes just a text, a duration and a program.
NoteOptions ExportOptions(uint32_t duration, uint8_t program) {
    NoteOptions options;
    options.duration = duration;
    options.program = program;
    return options;
}

// `piece` `count` times over.
std::u16string Repeated(const std::u16string& piece, size_t count) {
    // The string's own fill constructor repeats a single code unit, so a surrogate pair, which is
    // two units, has to be appended piece by piece.
    std::u16string out;
    for (size_t i = 0; i < count; ++i) {
        out += piece;
    }
    return out;
}

// Encodes one code point by hand, so the library's decoder is tested against separate code. U+20AC
// takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC. Surrogates and
// values past U+10FFFF are not checked for; the caller's pool holds neither.
std::string UTF8(char32_t code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// A random text as UTF-16 and as UTF-8: mostly letters and spaces, some
// Latin-1, typographic and other characters, some beyond the BMP.
struct RandomText {
    // Both fields hold the same characters in the same order, so encoding either one must give the
    // same file.
    std::u16string utf16;
    std::string utf8;
};

RandomText MakeText(std::mt19937& random, size_t characters) {
    // The space is listed twice, so 2 picks in 15 are rests. There is no NUL in the pool, because
    // that would end the text early.
    static const char32_t pool[] = {U'a',      U'e',      U'z',      U'A',       U' ',
                                    U' ',      U'!',      U'\x7F',   U'\xE9',    U'\xFF',
                                    U'\x20AC', U'\x2014', U'\x4E2D', U'\x1F600', U'\x81'};
    RandomText text;
    for (size_t i = 0; i < characters; ++i) {
        // The engine's raw output is used with a remainder. The standard fixes the mt19937
        // sequence for a given seed, so a failing round can be repeated.
        const char32_t code = pool[random() % (sizeof pool / sizeof *pool)];
        if (code >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its top bits, 0x3D, give D83D and its low ten bits,
            // 0x200, give DE00. The UTF-16 text can therefore have more units than `characters`.
            text.utf16 += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            text.utf16 += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            text.utf16 += static_cast<char16_t>(code);
        }
        text.utf8 += UTF8(code);
    }
    return text;
}

// Draws each option from its valid range, then mends the combinations that are refused together,
// so the caller gets options that CheckOptions accepts.
NoteOptions RandomOptions(std::mt19937& random) {
    // 127 and 128 sit on either side of the step from a one-byte to a two-byte length. 0 and
    // 0xFFFFFFFF are the ends of the type, the last one to be cut to the longest length.
    static const uint32_t durations[] = {0, 1, 6, 127, 128, 20000, maxDuration, 0xFFFFFFFF};
    NoteOptions options;
    options.duration = durations[random() % 8];
    options.program = static_cast<uint8_t>(random() % 128);
    options.velocity = static_cast<uint8_t>(1 + random() % 127);
    options.channel = static_cast<uint8_t>(1 + random() % 16);
    options.tempo = 1 + random() % 400;
    options.division = static_cast<uint16_t>(1 + random() % 32767);
    options.mapping = static_cast<NoteMapping>(random() % 5);
    // Low is 0 to 99 and high is at least 11 above it, so the range holds a full octave. The
    // remainder is at most 116 - low, so high never passes 127: with low 99 it lies from 110 to
    // 127.
    options.low = static_cast<uint8_t>(random() % 100);
    options.high = static_cast<uint8_t>(options.low + 11 + random() % (117 - options.low));
    options.scale = static_cast<ScaleName>(random() % scaleCount);
    options.key = static_cast<uint8_t>(random() % 128);
    options.cipher = static_cast<Cipher>(random() % cipherCount);
    options.accidentals = static_cast<Accidentals>(random() % 3);
    options.lyrics = random() % 2 == 0;
    static const char* const patterns[] = {"1/8,1/8,1/4", "3/16,1/16", "1/4,1/4,1/4", "1/12"};
    // Draws from the first two rhythms; a pattern comes in through ParsePattern below, in about a
    // third of the calls.
    options.rhythm = static_cast<Rhythm>(random() % 2);
    if (random() % 3 == 0) {
        ParsePattern(patterns[random() % 4], options);
    }
    // Only a melody with a key has an accompaniment.
    if (options.mapping >= NoteMapping::Scale) {
        options.accompaniment = static_cast<Accompaniment>(random() % 4);
        options.chordProgram = static_cast<uint8_t>(random() % 128);
    }
    // A pattern's values must be whole ticks at the division, and a
    // melody's notes have a length.
    for (OptionError error = FindOptionError(options); error != OptionError::None;
         error = FindOptionError(options)) {
        // A value of 1/12 lasts a third of a quarter note, so it is whole ticks at division 480
        // (160 ticks) but not at 100. Going back to an even rhythm drops the pattern and keeps the
        // random division.
        if (error == OptionError::PatternTicks) {
            options.rhythm = Rhythm::Even;
        } else if (error == OptionError::Duration) {
            // The durations drawn above include 0, which a melody refuses; 1 is the nearest length
            // it takes.
            options.duration = 1;
        } else {
            // An error that has no repair here must end the loop, or it would run forever. The
            // check after the loop then reports it as a test failure.
            break;
        }
    }
    const char* wrong = CheckOptions(options);
    EXPECT_EQ(wrong, nullptr) << wrong;
    return options;
}

// GoogleTest builds a new fixture for each test, so each one gets its own directory and the fixed
// file names used below cannot clash between tests.
class OptionsTest : public ::testing::Test {
protected:
    // Runs the exported call and returns the bytes of the file it wrote. The same path is used for
    // each call, so the bytes have to be read before the next one.
    Bytes Export(const std::u16string& text, uint32_t duration, uint8_t program) {
        const std::u16string path = U16(dir.File("export.mid"));
        WriteMIDIInstruments(text.c_str(), static_cast<int32_t>(duration), path.c_str(), program);
        return ReadFileBytes(dir.File("export.mid"));
    }

    TempDir dir;
};

// Compares three routes with the exported call's file: memory from UTF-16, memory from UTF-8, and
// a file written from UTF-8. The worked examples come first and tie the result to known bytes, so
// the routes cannot merely agree with one another.
TEST_F(OptionsTest, DefaultsGiveTheExportsFile) {
    for (const WorkedExample& example : WorkedExamples()) {
        SCOPED_TRACE(example.name);
        const NoteOptions options = ExportOptions(static_cast<uint32_t>(example.duration),
                                                  static_cast<uint8_t>(example.instrument));
        EXPECT_EQ(ToHex(Encode(example.text.c_str(), options)), example.File());
    }
    std::mt19937 random(12);
    for (int round = 0; round < 200; ++round) {
        // Lengths run up to 2099 characters, a little past the number that is played, so texts
        // that get cut short are compared as well.
        const RandomText text = MakeText(random, random() % 2100);
        // 0 to 299 covers a zero length and both one-byte and two-byte lengths.
        const uint32_t duration = static_cast<uint32_t>(random() % 300);
        const uint8_t program = static_cast<uint8_t>(random() % 128);
        const NoteOptions options = ExportOptions(duration, program);
        const Bytes expected = Export(text.utf16, duration, program);
        ASSERT_EQ(Encode(text.utf16.c_str(), options), expected) << round;
        ASSERT_EQ(Encode(text.utf8, options), expected) << round;
        ASSERT_TRUE(WriteNoteFile(text.utf8, dir.File("options.mid"), options).Ok());
        ASSERT_EQ(ReadFileBytes(dir.File("options.mid")), expected) << round;
    }
}

// Each scale as it is meant to be, in the order of the library's table: the
// name the tool takes, the steps above its key, its key signature's kind.
const struct ExpectedScale {
    ScaleName scale;
    const char* name;
    // Semitones in ascending order without repeats. The tests compare this list with one read from
    // a bit set and one read from a std::set, and both of those come out sorted.
    std::vector<int> steps;
    Tonality tonality;
} expectedScales[] = {
    {ScaleName::Major, "major", {0, 2, 4, 5, 7, 9, 11}, Tonality::Major},
    {ScaleName::Minor, "minor", {0, 2, 3, 5, 7, 8, 10}, Tonality::Minor},
    {ScaleName::MajorPentatonic, "major-pentatonic", {0, 2, 4, 7, 9}, Tonality::Major},
    {ScaleName::MinorPentatonic, "minor-pentatonic", {0, 3, 5, 7, 10}, Tonality::Minor},
    {ScaleName::Blues, "blues", {0, 3, 5, 6, 7, 10}, Tonality::Minor},
    {ScaleName::Chromatic, "chromatic", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, Tonality::Major},
};
// Taken from the array itself, so adding a row here without one in the library's table, or the
// other way round, fails the count check below.
constexpr size_t expectedScaleCount = sizeof expectedScales / sizeof expectedScales[0];

// The test's row of the table's row `index`, which every scale must have.
const ExpectedScale* ExpectedAt(size_t index) {
    EXPECT_LT(index, expectedScaleCount) << ScaleAt(index)->name << " has no row here";
    // Null instead of a read past the array. The failure is already recorded above, and callers
    // stop at the null with an ASSERT.
    return index < expectedScaleCount ? &expectedScales[index] : nullptr;
}

// Bit n of the mask stands for the note n semitones above the key: 0x295 has bits 0, 2, 4, 7 and 9
// set, which is the major pentatonic.
std::vector<int> StepsOf(uint16_t bits) {
    std::vector<int> steps;
    // Goes over all 16 bits although an octave has 12 steps, so a stray bit above 11 shows up as
    // an extra step and fails the comparison.
    for (int step = 0; step < 16; ++step) {
        if ((bits >> step & 1) != 0) {
            steps.push_back(step);
        }
    }
    return steps;
}

// Walks the library's table until ScaleAt gives null and holds each row against the row of the
// same index here, so the order of the two tables must match.
TEST(ScaleTableTest, EveryScaleAsMeantAndFoundByItsName) {
    EXPECT_EQ(scaleCount, expectedScaleCount);
    for (size_t i = 0; const ScaleInfo* scale = ScaleAt(i); ++i) {
        const ExpectedScale* expected = ExpectedAt(i);
        ASSERT_NE(expected, nullptr);
        SCOPED_TRACE(expected->name);
        EXPECT_EQ(scale->scale, expected->scale);
        EXPECT_STREQ(scale->name, expected->name);
        EXPECT_EQ(StepsOf(scale->steps), expected->steps);
        EXPECT_EQ(scale->tonality, expected->tonality);
        EXPECT_EQ(FindScale(expected->name), expected->scale);
    }
    // The first index past the end and the largest possible one must both give null, since the
    // loops in these tests stop on that null.
    EXPECT_EQ(ScaleAt(scaleCount), nullptr);
    EXPECT_EQ(ScaleAt(SIZE_MAX), nullptr);
    // The name as the table spells it and no other; a view ends at its
    // length, not at a NUL.
    for (const char* other : {"", "Major", "major ", " major", "majo", "major-", "majorpentatonic",
                              "pentatonic", "chromatics", "natural minor"}) {
        EXPECT_EQ(FindScale(other), std::nullopt) << "'" << other << "'";
    }
    // The view covers just "minor" of "minority", so a lookup that read on to the terminator would
    // miss it.
    EXPECT_EQ(FindScale(std::string_view("minority", 5)), ScaleName::Minor);
    // The view is six characters long and the last is a NUL. A comparison as C strings would stop
    // there and wrongly find the blues scale.
    EXPECT_EQ(FindScale(std::string_view("blues\0", 6)), std::nullopt);
}

// Checks properties rather than exact notes: the range mapping moves a byte by whole octaves, and
// the scale mapping plays the steps of its scale and no others.
TEST(NoteMappingTest, EveryByteStaysInTheRangeAndTheScale) {
    const struct {
        uint8_t low, high;
    } ranges[] = {{0, 11}, {0, 127}, {48, 60}, {60, 84}, {21, 108}, {116, 127}};
    // The list has the smallest span allowed, 11, at both ends of the MIDI notes, where a fold
    // that overshoots would leave 0 to 127.
    for (const auto& range : ranges) {
        NoteOptions options;
        options.low = range.low;
        options.high = range.high;
        options.mapping = NoteMapping::Range;
        for (int b = 1; b < 256; ++b) {
            const int note = NoteFor(static_cast<uint8_t>(b), options);
            if (b == ' ') {
                EXPECT_EQ(note, -1);
                continue;
            }
            // The note before any folding: bytes below 128 stand for themselves, 128 to 254 become
            // 1 to 127, and 255 stays at 127 because 128 is no MIDI note.
            const int asIs = b < 128 ? b : b == 255 ? 127 : b - 127;
            ASSERT_TRUE(note >= range.low && note <= range.high) << b;
            ASSERT_EQ(note % 12, asIs % 12) << "keeps its pitch class: " << b;
        }
        options.mapping = NoteMapping::Scale;
        for (size_t i = 0; const ScaleInfo* scale = ScaleAt(i); ++i) {
            const ExpectedScale* expected = ExpectedAt(i);
            ASSERT_NE(expected, nullptr);
            options.scale = scale->scale;
            // Two octaves of keys: key 12 must give the same steps as key 0, since the key counts
            // by its pitch class and not by its height.
            for (int key = 0; key < 24; ++key) {
                options.key = static_cast<uint8_t>(key);
                std::set<int> played;
                for (int b = 1; b < 256; ++b) {
                    const int note = NoteFor(static_cast<uint8_t>(b), options);
                    // Only letters and digits are notes.
                    if (!std::isalnum(b) && b < 0x80) {
                        EXPECT_EQ(note, -1) << b;
                        continue;
                    }
                    // Some bytes in the upper half are letters, such as 0xE9, and some are not,
                    // such as 0xD7, so having no note is accepted here.
                    if (note < 0) {
                        continue;
                    }
                    ASSERT_TRUE(note >= range.low && note <= range.high) << b;
                    // The remainder of a negative number is negative in C++, so 12 is added before
                    // the second one: note 0 in key 23 gives -11, then 1.
                    played.insert(((note - key) % 12 + 12) % 12);
                }
                // An octave of range holds every step, and the bytes reach them all.
                ASSERT_EQ(std::vector<int>(played.begin(), played.end()), expected->steps)
                    << expected->name << " key " << key;
            }
        }
    }
}

// Pins single notes by number, where the test above checks just the range and the set of steps.
TEST(NoteMappingTest, ExactNotes) {
    const auto With = [](NoteMapping mapping, uint8_t low, uint8_t high, ScaleName scale,
                         uint8_t key) {
        NoteOptions options;
        options.mapping = mapping;
        options.low = low;
        options.high = high;
        options.scale = scale;
        options.key = key;
        return options;
    };
    const NoteOptions asIs;
    const NoteOptions octave = With(NoteMapping::Range, 60, 71, ScaleName::Major, 0);
    // A byte outside the range moves by octaves just until it fits: 'm' is 109 and comes down to
    // 61, not 49, while 1 goes up to 49, not 61. 'H' is 72, already the top note, and stays.
    const NoteOptions twoOctaves = With(NoteMapping::Range, 48, 72, ScaleName::Major, 0);
    const NoteOptions middle = With(NoteMapping::Range, 60, 84, ScaleName::Major, 0);
    // Letters count through the scale's notes from the lowest and start again after the top. There
    // are eight notes here, so 'h' takes the eighth, 72, and 'i' is back at 60.
    const NoteOptions cMajor = With(NoteMapping::Scale, 60, 72, ScaleName::Major, 0);
    // The key, 69, is an octave above the lowest note, yet 'a' plays 57: the scale is laid out
    // over the whole range, not upward from the key. With six notes, 'g' is the first letter to
    // start again.
    const NoteOptions aMinorPentatonic =
        With(NoteMapping::Scale, 57, 69, ScaleName::MinorPentatonic, 69);
    // The range stops at 71, one short of the next C, so the key's note appears once and 'g' wraps
    // to 60.
    const NoteOptions blues = With(NoteMapping::Scale, 60, 71, ScaleName::Blues, 0);
    const struct {
        const NoteOptions& options;
        uint8_t byte;
        // -1 means that the byte plays nothing.
        int note;
    } cases[] = {
        {asIs, 'A', 65},
        {asIs, 0x80, 1},
        {asIs, 0xFE, 127},
        {asIs, 0xFF, 127},
        {asIs, ' ', -1},
        {octave, 'a', 61},
        {octave, 'z', 62},
        {octave, 1, 61},
        {octave, 0xFF, 67},
        {twoOctaves, 'm', 61},
        {twoOctaves, 1, 49},
        {twoOctaves, 'H', 72},
        // The lowest note is folded up as well.
        {middle, 0, 60},
        // C major from 60 to 72: 60 62 64 65 67 69 71 72, from 'a' on.
        {cMajor, 'a', 60},
        {cMajor, 'b', 62},
        {cMajor, 'h', 72},
        {cMajor, 'i', 60},
        {cMajor, '0', 72},
        {cMajor, ' ', -1},
        // A capital and an accented letter as their small letter;
        // punctuation and control characters no notes.
        {cMajor, 'H', 72},
        {cMajor, 0xC9, 67},
        {cMajor, 0xE9, 67},
        {cMajor, 0xDF, 64},
        {cMajor, '`', -1},
        {cMajor, '.', -1},
        {cMajor, '\n', -1},
        {cMajor, 0xD7, -1},
        // A minor pentatonic from 57 to 69: 57 60 62 64 67 69.
        {aMinorPentatonic, 'a', 57},
        {aMinorPentatonic, 'c', 62},
        {aMinorPentatonic, 'g', 57},
        // C blues from 60 to 71: 60 63 65 66 67 70.
        {blues, 'd', 66},
        {blues, 'f', 70},
        {blues, 'g', 60},
    };
    for (const auto& c : cases) {
        // The cast makes the message print a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(NoteFor(c.byte, c.options), c.note) << "byte " << int(c.byte);
    }
}

// Each case spoils a fresh set of defaults in one respect, so the message that comes back must be
// about that option. The encoder and NoteFor are then checked to refuse the same options.
TEST(OptionsCheckTest, EachOptionOutOfItsRangeIsRefused) {
    const struct {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*spoil)(NoteOptions&);
        // A piece of the message to look for, so the rest of the wording can change without
        // breaking the test.
        const char* words;
    } cases[] = {
        {"program", [](NoteOptions& o) { o.program = 128; }, "program"},
        {"velocity 0", [](NoteOptions& o) { o.velocity = 0; }, "velocity"},
        {"velocity 128", [](NoteOptions& o) { o.velocity = 128; }, "velocity"},
        {"channel 0", [](NoteOptions& o) { o.channel = 0; }, "channel"},
        {"channel 17", [](NoteOptions& o) { o.channel = 17; }, "channel"},
        {"tempo 0", [](NoteOptions& o) { o.tempo = 0; }, "tempo"},
        {"tempo above", [](NoteOptions& o) { o.tempo = 60000001; }, "tempo"},
        {"division 0", [](NoteOptions& o) { o.division = 0; }, "ticks per quarter"},
        {"division SMPTE", [](NoteOptions& o) { o.division = 0x8000; }, "ticks per quarter"},
        {"mapping", [](NoteOptions& o) { o.mapping = static_cast<NoteMapping>(5); }, "mapping"},
        {"range short",
         [](NoteOptions& o) {
             // The range is checked for mappings that use it, so the mapping has to be set too. 60
             // to 70 is eleven notes, one short of an octave.
             o.mapping = NoteMapping::Range;
             o.low = 60;
             o.high = 70;
         },
         "range"},
        {"range upside down",
         [](NoteOptions& o) {
             o.mapping = NoteMapping::Scale;
             o.low = 80;
             o.high = 60;
         },
         "range"},
        {"range above 127",
         [](NoteOptions& o) {
             o.mapping = NoteMapping::Range;
             o.low = 120;
             o.high = 140;
         },
         "range"},
        {"scale",
         [](NoteOptions& o) {
             o.mapping = NoteMapping::Scale;
             o.scale = static_cast<ScaleName>(scaleCount);
         },
         "scale"},
        {"key",
         [](NoteOptions& o) {
             // The key is tried with Walk rather than Scale, which shows that it is checked for
             // that mapping as well.
             o.mapping = NoteMapping::Walk;
             o.key = 128;
         },
         "key"},
        {"cipher",
         [](NoteOptions& o) {
             o.mapping = NoteMapping::Letters;
             o.cipher = static_cast<Cipher>(cipherCount);
         },
         "cipher"},
        {"rhythm", [](NoteOptions& o) { o.rhythm = static_cast<Rhythm>(3); }, "rhythm is unknown"},
        {"accidentals", [](NoteOptions& o) { o.accidentals = static_cast<Accidentals>(3); },
         "accidentals"},
        {"pattern empty", [](NoteOptions& o) { o.rhythm = Rhythm::Pattern; }, "no note values"},
        {"pattern too long",
         [](NoteOptions& o) {
             // The length is one past what the pattern can hold, and the entries are left alone:
             // the length by itself must be enough for a refusal.
             o.rhythm = Rhythm::Pattern;
             o.patternLength = maxPatternLength + 1;
         },
         "more than 16"},
        {"pattern value 1/5",
         [](NoteOptions& o) {
             o.rhythm = Rhythm::Pattern;
             o.patternLength = 1;
             o.pattern[0] = {1, 5};
         },
         "not 1/N"},
        {"pattern value 3/128",
         [](NoteOptions& o) {
             o.rhythm = Rhythm::Pattern;
             o.patternLength = 1;
             o.pattern[0] = {3, 128};
         },
         "not 1/N"},
        {"a triplet at 1 tick a quarter note",
         [](NoteOptions& o) {
             // 1/12 of a whole note is a third of a quarter note, so at one tick a quarter note it
             // would last a third of a tick.
             o.rhythm = Rhythm::Pattern;
             o.patternLength = 1;
             o.pattern[0] = {1, 12};
             o.division = 1;
         },
         "whole number of ticks"},
        {"a pattern that fills no bar",
         [](NoteOptions& o) {
             // At the default 96 ticks a quarter note these values are 32 and 48 ticks, both
             // whole, so it is the sum, 5/24 of a whole note, that gets the pattern refused.
             o.rhythm = Rhythm::Pattern;
             o.patternLength = 2;
             o.pattern[0] = {1, 12};
             o.pattern[1] = {1, 8};
         },
         "fill no bar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoteOptions options;
        c.spoil(options);
        const char* words = CheckOptions(options);
        ASSERT_NE(words, nullptr);
        EXPECT_NE(std::strstr(words, c.words), nullptr) << words;
        // Starts at 1 so that the 0 expected below shows that the call has set it.
        size_t size = 1;
        char buffer[64];
        EXPECT_EQ(EncodeNoteFile("a", options, buffer, sizeof buffer, size).error,
                  StreamError::InvalidOptions);
        EXPECT_EQ(size, 0u);
        // NoteFor has no status to return, so options that are refused look the same as a byte
        // without a note.
        EXPECT_EQ(NoteFor('a', options), -1);
    }
    EXPECT_EQ(CheckOptions(NoteOptions()), nullptr);
    // A range and a key matter only where the mapping uses them.
    NoteOptions unused;
    unused.low = 200;
    unused.key = 200;
    unused.cipher = static_cast<Cipher>(9);
    // This value is refused when a pattern is played, as the table above shows, but here the
    // rhythm is not a pattern and the value is not looked at.
    unused.pattern[0] = {1, 5};
    EXPECT_EQ(CheckOptions(unused), nullptr);
}

// Starts from the file for the default options and patches the bytes that each option should
// change, so a byte that moves elsewhere in the file is caught too.
TEST_F(OptionsTest, ChannelVelocityLyricsTempoAndDivisionInTheBytes) {
    NoteOptions options;
    options.channel = 10;
    options.velocity = 64;
    options.lyrics = true;
    options.tempo = 120;  // 500000 microseconds a quarter note
    options.division = 480;
    options.program = 46;
    const Bytes file = Encode("ab c", options);
    // The program change goes to channel 10 too; b's lyric takes the space.
    Bytes expected = ExpectedFile(46, Hex("00 FF 05 01 61 00 99 61 40 06 89 61 00"
                                          " 00 FF 05 02 62 20 00 99 62 40 06 89 62 00"
                                          " 06 FF 05 01 63 00 99 63 40 06 89 63 00"));
    // The low half of a channel message's first byte is the channel less one: C0 is channel 1, and
    // channel 10 makes it C9. 2E is program 46.
    const Bytes programChange = Hex("C0 2E");
    const auto change =
        std::search(expected.begin(), expected.end(), programChange.begin(), programChange.end());
    ASSERT_NE(change, expected.end());
    *change = 0xC9;
    // The division follows the chunk's name and length (8 bytes), the format (2) and the number of
    // tracks (2), high byte first: 480 is 0x01E0.
    expected[12] = 0x01;  // 480 ticks per quarter note
    expected[13] = 0xE0;
    const Bytes tempo = Hex("FF 51 03 00 00 00");
    // Searches for the first three bytes of the tempo event alone, so it is found whatever value
    // ExpectedFile put after them.
    const auto at = std::search(expected.begin(), expected.end(), tempo.begin(), tempo.begin() + 3);
    ASSERT_NE(at, expected.end());
    // 500000 is 0x07A120, written as three bytes with the highest first.
    at[3] = 0x07;
    at[4] = 0xA1;
    at[5] = 0x20;
    EXPECT_EQ(ToHex(file), ToHex(expected));

    // Without lyrics the same notes come from the wide encoder.
    options.lyrics = false;
    // The rest before 'c' moves with the lyrics: the 06 stood before the lyric above, with 00
    // before the note, and now stands before the note itself.
    const Bytes plain = Encode("ab c", options);
    EXPECT_NE(ToHex(plain).find("00 99 61 40 06 89 61 00 00 99 62 40 06 89 62 00 06 99 63 40 06 89 "
                                "63 00"),
              std::string::npos)
        << ToHex(plain);
}

// The same text and options go to memory, to a path and to an open descriptor, and must give the
// same bytes, whichever of UTF-8 and UTF-16 the text came in.
TEST_F(OptionsTest, MemoryFileAndDescriptorAgreeAndTheSizeIsExact) {
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        const RandomText text = MakeText(random, random() % 2100);
        const NoteOptions options = RandomOptions(random);
        SCOPED_TRACE(round);
        const Bytes memory = Encode(text.utf8, options);
        ASSERT_TRUE(WriteNoteFile(text.utf16.c_str(), dir.File("path.mid"), options).Ok());
        ASSERT_EQ(ReadFileBytes(dir.File("path.mid")), memory);
        const int descriptor = open(dir.File("fd.mid").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(descriptor, 0);
        ASSERT_TRUE(WriteNoteFileTo(descriptor, text.utf8, options).Ok());
        // WriteNoteFileTo is given a descriptor that the test opened, so the test closes it.
        close(descriptor);
        ASSERT_EQ(ReadFileBytes(dir.File("fd.mid")), memory);

        // One byte short: refused, the size it needs, nothing past the end.
        Bytes buffer(memory.size() + 16, 0xA5);
        size_t size = 0;
        const StreamStatus status =
            EncodeNoteFile(text.utf8, options, buffer.data(), memory.size() - 1, size);
        ASSERT_EQ(status.error, StreamError::BufferTooSmall);
        EXPECT_EQ(size, memory.size());
        // Begins at the first byte beyond the stated capacity. What lies before it is left open,
        // since a refused call may have written there.
        for (size_t i = memory.size() - 1; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], 0xA5) << i;
        }
    }
    size_t size = 1;
    // A null buffer counts as too small even though a capacity of 100 is stated.
    EXPECT_EQ(EncodeNoteFile("a", NoteOptions(), nullptr, 100, size).error,
              StreamError::BufferTooSmall);
}

// A file with lyrics may be longer than the stream's buffer: its length is
// known before it is written, so a pipe, which cannot go back, takes it.
TEST_F(OptionsTest, LongFileWithLyricsThroughAPipe) {
    NoteOptions options;
    options.lyrics = true;
    options.duration = maxDuration;
    const std::string text(maxNoteTextLength, 'x');
    const Bytes expected = Encode(text, options);
    // Without this the test could pass on a file that fits in the buffer, and the case it is for
    // would never be reached.
    ASSERT_GT(expected.size(), FileStream::bufferSize);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    Bytes received;
    // The pipe must be emptied while it is being written. It holds a limited amount, so a write of
    // a long file on this thread alone would block for good.
    std::thread reader([&] {
        uint8_t chunk[4096];
        ssize_t got;
        // Ends on 0, which comes once the write end is closed and the pipe is empty, and on -1 for
        // an error.
        while ((got = read(ends[0], chunk, sizeof chunk)) > 0) {
            received.insert(received.end(), chunk, chunk + got);
        }
    });
    const StreamStatus status = WriteNoteFileTo(ends[1], text, options);
    // Has to come before the join: the reader waits for the end of the data, which it does not see
    // while a write end is open.
    close(ends[1]);
    // After the join the reader no longer touches `received`, so it can be compared without a
    // lock.
    reader.join();
    close(ends[0]);
    EXPECT_TRUE(status.Ok()) << Describe(status.error);
    EXPECT_EQ(received, expected);
}

// Each note's lyric and the note, byte by byte as a reader takes them:
// texts that cross the stream's buffer, rests before the first note and
// after the last, runs of rests past the longest delta, lengths of one to
// four bytes.
TEST_F(OptionsTest, LyricsBeforeEveryNoteAcrossTheBuffer) {
    // The MIDI variable-length number: seven bits a byte, highest first, with the top bit set on
    // all but the last. 20000 is built from the back as 20, then 9C, then 81, giving 81 9C 20.
    const auto varLen = [](uint32_t value) {
        value = value < maxDuration ? value : maxDuration;
        Bytes bytes = {static_cast<uint8_t>(value & 0x7F)};
        for (value >>= 7; value != 0; value >>= 7) {
            bytes.insert(bytes.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
        }
        return bytes;
    };
    std::string mixed;
    // Each piece is two bytes, so the text has 1400. It starts with two spaces and ends with "x ",
    // which puts rests at both ends when it is used whole.
    for (int i = 0; i < 700; ++i) {
        // In the code page: \xE9 plays 233 - 127.
        mixed += i % 7 == 0 ? "  " : i % 3 == 0 ? "x " : "Q\xE9";
    }
    const struct {
        const char* what;
        std::string text;
        uint32_t duration;
        uint8_t velocity;
    } cases[] = {
        {"a long text of short notes", mixed.substr(0, maxNoteTextLength), 6, 127},
        {"rests at both ends", "  ab c  ", 100, 1},
        {"two-byte lengths", mixed.substr(0, 400), 128, 64},
        {"three-byte lengths", mixed.substr(0, 900), 20000, 90},
        {"the longest, past the buffer", mixed.substr(0, maxNoteTextLength), maxDuration, 5},
        {"rests past the longest delta", std::string(maxNoteTextLength - 1, ' ') + "a", 300000,
         100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NoteOptions options;
        options.lyrics = true;
        options.duration = c.duration;
        options.velocity = c.velocity;
        Bytes notes;
        // Rests add up in 64 bits and are cut to maxDuration when written, not as they are added.
        // In the last case the sum goes well past what a four-byte length can hold.
        uint64_t rest = 0;
        for (size_t i = 0; i < c.text.size(); ++i) {
            const uint8_t byte = static_cast<uint8_t>(c.text[i]);
            if (byte == ' ') {
                rest += c.duration;
                continue;
            }
            // The lyric takes at most one of the spaces that follow, and that space still counts
            // as a rest when the loop comes to it.
            const bool space = i + 1 < c.text.size() && c.text[i + 1] == ' ';
            // 0xE9 is 233 and plays 106. The special case of 0xFF is left out because none of
            // these texts contains it.
            const uint8_t key = byte < 128 ? byte : static_cast<uint8_t>(byte - 127);
            // The rest goes before the lyric, and the note-on follows at 0, so word and note fall
            // on the same tick. The note's length is then the delta of its note-off.
            const Bytes note =
                Concat({varLen(static_cast<uint32_t>(std::min<uint64_t>(rest, maxDuration))),
                        Hex(space ? "FF 05 02" : "FF 05 01"),
                        {byte},
                        space ? Hex("20") : Bytes(),
                        {0x00, 0x90, key, c.velocity},
                        varLen(c.duration),
                        {0x80, key, 0x00}});
            notes.insert(notes.end(), note.begin(), note.end());
            // The rest was used up as this lyric's delta; kept, it would delay the next note too.
            rest = 0;
        }
        // Filled directly instead of through ConvertText, so the bytes are code page bytes
        // already: the lone \xE9 would be refused as UTF-8.
        NoteText text;
        text.length = c.text.size();
        std::memcpy(text.bytes, c.text.data(), c.text.size());
        const Bytes expected = ExpectedFile(
            0, notes, varLen(static_cast<uint32_t>(std::min<uint64_t>(rest, maxDuration))));
        const Bytes file = Encode(text, options);
        // Finds the first byte that differs, so the message can give a position instead of two
        // long dumps. The form with four iterators stops at the shorter file, and both ends must
        // be reached for a pass.
        const auto differ =
            std::mismatch(file.begin(), file.end(), expected.begin(), expected.end());
        EXPECT_TRUE(differ.first == file.end() && differ.second == expected.end())
            << "the first byte of " << file.size() << " unlike the " << expected.size()
            << " expected is at " << differ.first - file.begin();
    }
}

TEST(UTF8Test, InvalidTextSaysWhere) {
    const struct {
        const char* name;
        std::string text;
        // Where the bad sequence starts, not the byte that breaks it: "ab" and a cut-off E2 82
        // gives 2, and C3 C3 gives 0 although the second byte is the wrong one.
        size_t offset;
    } cases[] = {
        {"overlong slash", "ab\xC0\xAF", 2},
        {"overlong three bytes", "\xE0\x80\xAF", 0},
        {"overlong four bytes", "x\xF0\x8F\xBF\xBF", 1},
        {"surrogate", "abc\xED\xA0\x80", 3},
        {"truncated at the end", "ab\xE2\x82", 2},
        {"truncated before ASCII", "\xE2\x82z", 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"no such lead byte", "a\xF5\x80\x80\x80", 1},
        {"lone continuation", "\xC3\xA9\x80", 2},
        {"last surrogate", "\xED\xBF\xBF", 0},
        {"lead byte for a continuation", "\xC3\xC3", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoteText text;
        StreamStatus status = ConvertText(c.text, text);
        EXPECT_EQ(status.error, StreamError::InvalidText);
        EXPECT_EQ(status.offset, c.offset);
        char buffer[256];
        size_t size = 0;
        // Encoding must stop on the same error and pass on the same offset, so a caller need not
        // convert the text first to learn the place.
        status = EncodeNoteFile(c.text, NoteOptions(), buffer, sizeof buffer, size);
        EXPECT_EQ(status.error, StreamError::InvalidText);
        EXPECT_EQ(status.offset, c.offset);
    }
}

TEST(UTF8Test, ConvertsAsUTF16Does) {
    NoteText text;
    // Fifteen bytes of UTF-8 become six of the code page: the euro sign is 80, and the two
    // characters beyond the BMP become a question mark, 3F, each. The space before the A also ends
    // the \x80 escape, which would otherwise take the A as a hex digit.
    ASSERT_TRUE(ConvertText("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 A\xF4\x8F\xBF\xBF", text).Ok());
    EXPECT_EQ(ToHex(Bytes(text.bytes, text.bytes + text.length)), "E9 80 3F 20 41 3F");
    EXPECT_EQ(text.characters, 6u);
    // A NUL ends the text, as the terminator of a C string does.
    ASSERT_TRUE(ConvertText(std::string("ab\0\xFF", 4), text).Ok());
    EXPECT_EQ(text.length, 2u);
    // Too long to play whole: the characters say so.
    const std::string long8(2500, 'a');
    // A text that is too long is no error: the conversion succeeds, the bytes stop at the limit,
    // and the difference between length and characters tells the caller that it was cut.
    ASSERT_TRUE(ConvertText(long8, text).Ok());
    EXPECT_EQ(text.length, maxNoteTextLength);
    EXPECT_EQ(text.characters, 2500u);
    const std::u16string long16(1000, u'\x4E2D');
    ASSERT_TRUE(ConvertText((long16 + long16 + long16).c_str(), text).Ok());
    EXPECT_EQ(text.length, maxNoteTextLength);
    EXPECT_EQ(text.characters, 3000u);
    // At the limit, one past it, and a pair that counts as one.
    const struct {
        // The limit counts characters and not code units: 1998 letters and a pair are 2000 units
        // but 1999 characters, while 2000 pairs are 4000 units and 2000 characters.
        std::u16string text;
        size_t characters;
    } edges[] = {
        {std::u16string(1999, u'a'), 1999},
        {std::u16string(2000, u'a'), 2000},
        {std::u16string(1999, u'a') + u"\xD83D\xDE00", 2000},
        {std::u16string(1998, u'a') + u"\xD83D\xDE00", 1999},
        // The lowest pair, D800 DC00, is one character too.
        {Repeated(u"\U00010000", 2000), 2000},
    };
    for (const auto& edge : edges) {
        ASSERT_TRUE(ConvertText(edge.text.c_str(), text).Ok());
        EXPECT_EQ(text.characters, edge.characters) << edge.text.size();
        EXPECT_EQ(text.length, std::min(edge.characters, maxNoteTextLength));
    }
}

// Names that cannot be used must be refused with a system code and, where one byte is to blame,
// its place in the path.
TEST_F(OptionsTest, UTF8FileNames) {
    const std::string name = dir.File("h\xC3\xA9llo \xE2\x82\xAC.mid");
    ASSERT_TRUE(WriteNoteFile("a", name, NoteOptions()).Ok());
    EXPECT_TRUE(FileExists(name));
    const struct {
        const char* name;
        std::string path;
        int systemCode;
        // Counted from the start of the whole path: the directory, the slash and the "a" come
        // before the bad byte, hence the size plus 2.
        size_t offset;
    } refused[] = {
        {"not UTF-8", dir.File("a\xFF.mid"), EILSEQ, dir.path.size() + 2},
        {"a NUL would name another file", dir.File(std::string("a\0b", 3)), EINVAL,
         dir.path.size() + 2},
        {"too long", dir.File(std::string(5000, 'a')), ENAMETOOLONG, 0},
        // 4096 bytes leave no room for the terminator.
        {"one too long", dir.File(std::string(4096 - dir.path.size() - 1, 'a')), ENAMETOOLONG, 0},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const StreamStatus status = WriteNoteFile("a", c.path, NoteOptions());
        EXPECT_EQ(status.error, StreamError::InvalidPath);
        EXPECT_EQ(status.systemCode, c.systemCode);
        EXPECT_EQ(status.offset, c.offset);
    }
    // Had the path been cut at its NUL, the call would have made a file named "a" in the
    // directory.
    EXPECT_FALSE(FileExists(dir.File("a")));
    // The cast picks the overload, since a bare nullptr does not say which kind of path is meant.
    // Both kinds must refuse null.
    EXPECT_EQ(WriteNoteFile("a", static_cast<const char*>(nullptr), NoteOptions()).error,
              StreamError::InvalidPath);
    EXPECT_EQ(WriteNoteFile("a", static_cast<const char16_t*>(nullptr), NoteOptions()).error,
              StreamError::InvalidPath);
}

}  // namespace
}  // namespace tarnwick::test
