// SPDX-License-Identifier: MIT
// The C interface: the same files as the C++ calls, every option by name as
// the tool takes it, and refusals with their names and words.
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnwick/NoteFile.h"
#include "tarnwick/tarnwick.hpp"
#include "tests/TestSupport.h"

namespace tarnwick::test {
namespace {

// The struct starts uninitialised, so TarnwickDefaultOptions has to fill it, its `size` field
// included: the other calls check that field before they use the options.
TarnwickOptions Defaults() {
    TarnwickOptions options;
    TarnwickDefaultOptions(&options);
    return options;
}

// Encodes in two passes, as a C caller would: ask for the size, make a buffer of just that size,
// then fill it. A refusal by the first call comes back in `error` with an empty file. Otherwise
// `error` holds the second call's result, so callers check it before they trust the bytes.
Bytes EncodeC(const std::string& text, const TarnwickOptions& options, int32_t& error) {
    TarnwickResult result;
    error = TarnwickFileSize(text.data(), text.size(), &options, &result);
    if (error != TARNWICK_OK) {
        return {};
    }
    // No spare room is given: a size reported one byte short would make the next call answer
    // TARNWICK_BUFFER_TOO_SMALL instead of passing unnoticed.
    Bytes file(result.size);
    error = TarnwickEncode(text.data(), text.size(), &options, file.data(), file.size(), &result);
    EXPECT_EQ(result.size, file.size());
    EXPECT_EQ(result.error, error);
    return file;
}

// TarnwickMessage returns the length of the whole message even when it cuts it, so the comparison
// with strlen also shows that the words fitted into the 256 bytes.
std::string Words(const TarnwickResult& result) {
    char words[256];
    const size_t length = TarnwickMessage(&result, words, sizeof words);
    EXPECT_EQ(length, std::strlen(words));
    return words;
}

// Builds each set of options twice, once in C++ and once through the C calls, and expects the same
// bytes from both encoders for every text.
TEST(NoteFileCTest, SameFilesAsTheLibrary) {
    NoteOptions lyrics = MelodyOptions();
    lyrics.lyrics = true;
    NoteOptions letters = MelodyOptions();
    letters.mapping = NoteMapping::Letters;
    NoteOptions pattern = MelodyOptions();
    ASSERT_EQ(ParsePattern("1/8,1/8,1/4", pattern), OptionError::None);
    struct Case {
        const char* name;
        NoteOptions options;
        // Applied to Defaults(), so a setter that does nothing stands for the plain defaults,
        // which must match a default-constructed NoteOptions.
        std::function<void(TarnwickOptions&)> set;
    };
    const Case cases[] = {
        {"exported call's", NoteOptions(), [](TarnwickOptions&) {}},
        {"melody", MelodyOptions(), [](TarnwickOptions& c) { TarnwickMelodyOptions(&c); }},
        {"melody with lyrics", lyrics,
         [](TarnwickOptions& c) {
             TarnwickMelodyOptions(&c);
             c.lyrics = 1;
         }},
        {"letters", letters,
         [](TarnwickOptions& c) {
             TarnwickMelodyOptions(&c);
             c.mapping = TARNWICK_LETTERS;
         }},
        {"pattern", pattern,
         [](TarnwickOptions& c) {
             TarnwickMelodyOptions(&c);
             ASSERT_EQ(TarnwickSetOption(&c, "rhythm", "1/8,1/8,1/4"), TARNWICK_OK);
         }},
    };
    // The empty text and the 1999 bytes are the two ends of what is accepted. In the third text é
    // takes two bytes of UTF-8 and the euro sign three, but each is a single byte in Windows-1252,
    // so input length and character count differ.
    const std::string texts[] = {"", "AB C", "Hello, world.\nBACH: caf\xC3\xA9 \xE2\x82\xAC!",
                                 std::string(1999, 'q')};
    for (const Case& c : cases) {
        TarnwickOptions options = Defaults();
        c.set(options);
        for (const std::string& text : texts) {
            // Twenty bytes are enough to tell the texts apart and keep 1999 letters out of the
            // trace. In the third text the cut falls just after "BACH: ", before the first
            // multi-byte character.
            SCOPED_TRACE(std::string(c.name) + ": " + text.substr(0, 20));
            int32_t error = -1;
            const Bytes file = EncodeC(text, options, error);
            EXPECT_EQ(error, TARNWICK_OK) << TarnwickErrorText(error);
            EXPECT_EQ(ToHex(file), ToHex(Encode(text, c.options)));
            EXPECT_EQ(TarnwickNoteFor('h', &options), NoteFor('h', c.options));
        }
    }
}

// Each row sets one option from its text on the exported call's options;
// `expected` changes the C++ options as the row's value should.
struct SetCase {
    const char* name;
    const char* value;
    int32_t error;
    // Called only for rows that succeed, and on options whose program is already 5. For a refused
    // row the loop goes on to the next before it gets here.
    std::function<void(NoteOptions&)> expected;
};

// Fills the column of refused rows, where it is never called. The row that sets lyrics to "0" does
// call it: that value is accepted and equals the default.
void Unchanged(NoteOptions&) {}

// A refused row must leave every byte of the struct as it was. An accepted row must give the same
// bytes as a struct filled from the C++ options, so a setter that also touches some other field
// fails too.
TEST(NoteFileCTest, SetsOptionsAsTheToolTakesThem) {
    // Note names count twelve to an octave from C-1 = 0: C4 is 12 * 5 = 60, Bb5 is 12 * 6 + 10 =
    // 82 and G9 is 12 * 10 + 7 = 127, which makes G#9 128 and out of range. The minus of "C-1"
    // belongs to the octave, while that of "C4-C6" parts two notes. 4294967296 is 2 to the 32nd,
    // which would wrap to 0 in 32 bits, so it must be refused before it is narrowed.
    const SetCase cases[] = {
        {"duration", "48", TARNWICK_OK, [](NoteOptions& o) { o.duration = 48; }},
        {"Duration", "268435455", TARNWICK_OK, [](NoteOptions& o) { o.duration = maxDuration; }},
        {"duration", "268435456", TARNWICK_DURATION_TOO_LONG, Unchanged},
        {"duration", "4294967296", TARNWICK_DURATION_TOO_LONG, Unchanged},
        {"duration", "-1", TARNWICK_DURATION_TOO_LONG, Unchanged},
        {"duration", "1.5", TARNWICK_DURATION_TOO_LONG, Unchanged},
        {"duration", "", TARNWICK_DURATION_TOO_LONG, Unchanged},
        {"duration", " 4", TARNWICK_DURATION_TOO_LONG, Unchanged},
        {"tempo", "120", TARNWICK_OK, [](NoteOptions& o) { o.tempo = 120; }},
        {"tempo", "0", TARNWICK_TEMPO, Unchanged},
        {"division", "32768", TARNWICK_DIVISION, Unchanged},
        {"velocity", "127", TARNWICK_OK, [](NoteOptions& o) { o.velocity = 127; }},
        {"velocity", "0", TARNWICK_VELOCITY, Unchanged},
        {"velocity", "128", TARNWICK_VELOCITY, Unchanged},
        {"channel", "16", TARNWICK_OK, [](NoteOptions& o) { o.channel = 16; }},
        {"channel", "17", TARNWICK_CHANNEL, Unchanged},
        {"program", "11", TARNWICK_OK, [](NoteOptions& o) { o.program = 11; }},
        {"program", "Vibraphone", TARNWICK_OK, [](NoteOptions& o) { o.program = 11; }},
        {"program", "acoustic-grand-piano", TARNWICK_OK, [](NoteOptions& o) { o.program = 0; }},
        {"program", "GUNSHOT", TARNWICK_OK, [](NoteOptions& o) { o.program = 127; }},
        {"program", "128", TARNWICK_PROGRAM, Unchanged},
        {"program", "Kazoo", TARNWICK_NOT_AN_INSTRUMENT, Unchanged},
        {"program", "", TARNWICK_NOT_AN_INSTRUMENT, Unchanged},
        {"low", "C4", TARNWICK_OK, [](NoteOptions& o) { o.low = 60; }},
        {"low", "C-1", TARNWICK_OK, [](NoteOptions& o) { o.low = 0; }},
        {"high", "G9", TARNWICK_OK, [](NoteOptions& o) { o.high = 127; }},
        {"high", "Bb5", TARNWICK_OK, [](NoteOptions& o) { o.high = 82; }},
        {"high", "G#9", TARNWICK_NOT_A_NOTE, Unchanged},
        {"low", "C4x", TARNWICK_NOT_A_NOTE, Unchanged},
        {"range", "C4-C6", TARNWICK_OK, [](NoteOptions& o) { o.low = 60, o.high = 84; }},
        {"range", "48-72", TARNWICK_OK, [](NoteOptions& o) { o.low = 48, o.high = 72; }},
        {"range", "C4", TARNWICK_NOT_A_NOTE, Unchanged},
        {"range", "C4-C6-", TARNWICK_NOT_A_NOTE, Unchanged},
        {"key", "F#", TARNWICK_OK,
         [](NoteOptions& o) { o.key = 66, o.accidentals = Accidentals::Sharps; }},
        {"key", "Bb", TARNWICK_OK,
         [](NoteOptions& o) { o.key = 70, o.accidentals = Accidentals::Flats; }},
        {"key", "62", TARNWICK_OK, [](NoteOptions& o) { o.key = 62; }},
        {"key", "H", TARNWICK_NOT_A_KEY, Unchanged},
        {"accidentals", "Flats", TARNWICK_OK,
         [](NoteOptions& o) { o.accidentals = Accidentals::Flats; }},
        {"accidentals", "double", TARNWICK_ACCIDENTALS, Unchanged},
        {"scale", "Major-Pentatonic", TARNWICK_OK,
         [](NoteOptions& o) { o.scale = ScaleName::MajorPentatonic; }},
        {"scale", "dorian", TARNWICK_SCALE, Unchanged},
        {"mapping", "walk", TARNWICK_OK, [](NoteOptions& o) { o.mapping = NoteMapping::Walk; }},
        {"mapping", "alphabet", TARNWICK_OK,
         [](NoteOptions& o) { o.mapping = NoteMapping::Scale; }},
        {"mapping", "sideways", TARNWICK_MAPPING, Unchanged},
        {"letters", "French", TARNWICK_OK,
         [](NoteOptions& o) { o.mapping = NoteMapping::Letters, o.cipher = Cipher::French; }},
        {"cipher", "french", TARNWICK_OK, [](NoteOptions& o) { o.cipher = Cipher::French; }},
        {"letters", "latin", TARNWICK_CIPHER, Unchanged},
        {"rhythm", "WORDS", TARNWICK_OK, [](NoteOptions& o) { o.rhythm = Rhythm::Words; }},
        {"rhythm", "1/8,1/8,1/4", TARNWICK_OK,
         [](NoteOptions& o) { ParsePattern("1/8,1/8,1/4", o); }},
        {"rhythm", "1/5", TARNWICK_PATTERN_VALUE, Unchanged},
        {"rhythm", "fast", TARNWICK_PATTERN_SYNTAX, Unchanged},
        {"lyrics", "true", TARNWICK_OK, [](NoteOptions& o) { o.lyrics = true; }},
        {"lyrics", "0", TARNWICK_OK, Unchanged},
        {"lyrics", "yes", TARNWICK_NOT_A_SWITCH, Unchanged},
        {"melody", "true", TARNWICK_OK, [](NoteOptions& o) { o = MelodyOptions(); }},
        {"tempoo", "100", TARNWICK_UNKNOWN_OPTION, Unchanged},
        {"", "1", TARNWICK_UNKNOWN_OPTION, Unchanged},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = '" + c.value + "'");
        TarnwickOptions options = Defaults();
        // What a failed call must leave as it was: not the defaults alone.
        options.program = 5;
        const TarnwickOptions before = options;
        // The second TarnwickSetOption, in the message, runs only when the expectation has failed,
        // so a passing row sets its option once.
        EXPECT_EQ(TarnwickSetOption(&options, c.name, c.value), c.error)
            << TarnwickErrorName(TarnwickSetOption(&options, c.name, c.value));
        if (c.error != TARNWICK_OK) {
            EXPECT_EQ(std::memcmp(&options, &before, sizeof options), 0);
            continue;
        }
        // Starts from the same state as `options`, program 5 included. The "melody" row then
        // replaces all of it, so the C call must drop the 5 as well and take the melody's own
        // program.
        NoteOptions expected;
        expected.program = 5;
        c.expected(expected);
        // Starting from the defaults supplies `size` and the fields not copied below. A row for an
        // option outside the copied ones, such as "truncate", would need its field copied here
        // too.
        TarnwickOptions wanted = Defaults();
        // The C options of `expected`, through the calls that set every field.
        wanted.duration = expected.duration, wanted.tempo = expected.tempo;
        wanted.division = expected.division, wanted.program = expected.program;
        wanted.velocity = expected.velocity, wanted.channel = expected.channel;
        // The casts carry the C++ enumerators over by number, so the comparison also holds the C
        // interface to the same numbering for the values in the table.
        wanted.mapping = static_cast<uint8_t>(expected.mapping);
        wanted.low = expected.low, wanted.high = expected.high;
        wanted.scale = static_cast<uint8_t>(expected.scale), wanted.key = expected.key;
        wanted.accidentals = static_cast<uint8_t>(expected.accidentals);
        wanted.cipher = static_cast<uint8_t>(expected.cipher);
        wanted.rhythm = static_cast<uint8_t>(expected.rhythm);
        wanted.patternLength = expected.patternLength;
        // Copies the whole array and not just the first patternLength entries, because the
        // comparison below covers the unused tail as well.
        for (size_t i = 0; i < maxPatternLength; ++i) {
            wanted.pattern[i] = {expected.pattern[i].numerator, expected.pattern[i].denominator};
        }
        wanted.lyrics = expected.lyrics;
        // Compares the objects from first byte to last. Going through hex makes a failure print
        // both structs, where memcmp would only say that they differ.
        EXPECT_EQ(ToHex(Bytes(reinterpret_cast<uint8_t*>(&options),
                              reinterpret_cast<uint8_t*>(&options + 1))),
                  ToHex(Bytes(reinterpret_cast<uint8_t*>(&wanted),
                              reinterpret_cast<uint8_t*>(&wanted + 1))));
    }
}

// One refusal after another, each with input that is wrong in one way, so that the expected error
// is the one to be reported.
TEST(NoteFileCTest, RefusesWithNamesAndWords) {
    TarnwickOptions options = Defaults();
    TarnwickResult result;
    // One byte over the limit of 1999. The encoder gets no buffer at all, yet must name the text
    // and not the buffer as the fault, so the text is checked first.
    const std::string tooLong(2000, 'a');
    EXPECT_EQ(TarnwickEncode(tooLong.data(), tooLong.size(), &options, nullptr, 0, &result),
              TARNWICK_TEXT_TOO_LONG);
    EXPECT_EQ(result.characters, 2000u);
    EXPECT_EQ(Words(result), "the text is 2000 bytes in Windows-1252; at most 1999 fit");
    EXPECT_STREQ(TarnwickErrorName(result.error), "TARNWICK_TEXT_TOO_LONG");

    // Cut, the file is the first 1999 bytes' as the C++ call plays them.
    ASSERT_EQ(TarnwickSetOption(&options, "truncate", "true"), TARNWICK_OK);
    int32_t error = -1;
    EXPECT_EQ(ToHex(EncodeC(tooLong, options, error)), ToHex(Encode(tooLong, NoteOptions())));
    EXPECT_EQ(error, TARNWICK_OK);

    // C3 opens a two-byte sequence and "(" cannot continue it. The reported offset counts from 0
    // and points at the opening byte: "a" is 0, "b" is 1, C3 is 2. `options` still has truncate
    // on, which does not excuse invalid text.
    const std::string invalid = "ab\xC3(";
    EXPECT_EQ(TarnwickFileSize(invalid.data(), invalid.size(), &options, &result),
              TARNWICK_INVALID_TEXT);
    EXPECT_EQ(Words(result), "the text is not valid UTF-8 (at byte 2)");
    // The length is passed explicitly, so the NUL in the middle counts as part of the text and is
    // refused rather than ending it.
    EXPECT_EQ(TarnwickFileSize("a\0b", 3, &options, &result), TARNWICK_TEXT_HAS_NUL);
    // A null pointer is an empty text as long as the length is 0; with length 1, on the next line,
    // it is an error.
    EXPECT_EQ(TarnwickFileSize(nullptr, 0, &options, &result), TARNWICK_OK);
    EXPECT_EQ(TarnwickFileSize(nullptr, 1, &options, &result), TARNWICK_NULL_ARGUMENT);
    EXPECT_EQ(TarnwickFileSize("a", 1, nullptr, &result), TARNWICK_NULL_ARGUMENT);

    TarnwickOptions sized = Defaults();
    // Sizes are matched, not taken as a minimum or a maximum: one byte less and four bytes more
    // than the current struct are both refused, though the 60 bytes of the first version are
    // accepted in the next test.
    for (uint32_t size :
         {0u, static_cast<uint32_t>(sizeof sized) - 1, static_cast<uint32_t>(sizeof sized) + 4}) {
        sized.size = size;
        EXPECT_EQ(TarnwickCheckOptions(&sized), TARNWICK_OPTIONS_SIZE) << size;
        EXPECT_EQ(TarnwickSetOption(&sized, "tempo", "100"), TARNWICK_OPTIONS_SIZE) << size;
        // The return value is the note itself, so bad options can only show as -1, with no reason
        // given.
        EXPECT_EQ(TarnwickNoteFor('a', &sized), -1);
    }
    // A field set out of its range directly is caught as the C++ check does.
    TarnwickOptions direct = Defaults();
    direct.duration = maxDuration + 1;
    EXPECT_EQ(TarnwickCheckOptions(&direct), TARNWICK_DURATION_TOO_LONG);
    direct = Defaults();
    direct.mapping = TARNWICK_WALK;
    // Ten semitones, too narrow a range for the walk mapping, though both notes are valid by
    // themselves.
    direct.low = 60, direct.high = 70;
    EXPECT_EQ(TarnwickCheckOptions(&direct), TARNWICK_RANGE);
    EXPECT_STREQ(TarnwickErrorText(TARNWICK_RANGE), DescribeOptionError(OptionError::Range));
    direct.scale = 200;
    // Widened to two octaves so that the range is no longer at fault and the bad scale is what
    // gets reported.
    direct.high = 84;
    EXPECT_EQ(TarnwickCheckOptions(&direct), TARNWICK_SCALE);
}

// A caller built against the first version's header has 60 bytes of
// options, which must be read no further: here they end where memory does,
// at the end of a block that the sanitizers watch.
TEST(NoteFileCTest, TheFirstVersionsOptionsStillServe) {
    constexpr size_t firstSize = 60;
    std::vector<uint8_t> block(firstSize);
    TarnwickOptions melody = Defaults();
    ASSERT_EQ(TarnwickSetOption(&melody, "melody", "true"), TARNWICK_OK);
    // Must come before the copy: the `size` inside the block is what tells the library how many
    // bytes it may read.
    melody.size = firstSize;
    // Takes the front of the current struct as the old one, which holds only while new fields are
    // added after the first 60 bytes and none of the old ones move.
    std::memcpy(block.data(), &melody, firstSize);
    TarnwickOptions* old = reinterpret_cast<TarnwickOptions*>(block.data());
    EXPECT_EQ(TarnwickCheckOptions(old), TARNWICK_OK);
    EXPECT_EQ(TarnwickSetOption(old, "tempo", "90"), TARNWICK_OK);
    EXPECT_EQ(old->tempo, 90u);
    EXPECT_EQ(old->size, firstSize);
    // What came later is not there to set, and nothing past the 60 bytes is
    // written.
    EXPECT_EQ(TarnwickSetOption(old, "accompaniment", "chords"), TARNWICK_UNKNOWN_OPTION);
    EXPECT_EQ(TarnwickSetOption(old, "chord-program", "33"), TARNWICK_UNKNOWN_OPTION);
    // Melody sets the options afresh, so the tempo is set again after it. `current` below takes
    // the two in the same order, or the files could differ.
    EXPECT_EQ(TarnwickSetOption(old, "melody", "true"), TARNWICK_OK);
    EXPECT_EQ(TarnwickSetOption(old, "tempo", "90"), TARNWICK_OK);
    TarnwickOptions current = Defaults();
    ASSERT_EQ(TarnwickSetOption(&current, "melody", "true"), TARNWICK_OK);
    ASSERT_EQ(TarnwickSetOption(&current, "tempo", "90"), TARNWICK_OK);
    int32_t error = 0;
    const Bytes file = EncodeC("Hello, world", current, error);
    ASSERT_EQ(error, TARNWICK_OK);
    std::vector<uint8_t> encoded(file.size());
    TarnwickResult result;
    EXPECT_EQ(TarnwickEncode("Hello, world", 12, old, encoded.data(), encoded.size(), &result),
              TARNWICK_OK);
    // For equal files, the fields that the old struct lacks must act as they stand in `current`,
    // where they were never set by name.
    EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), file);
    EXPECT_EQ(TarnwickFileSize("Hello, world", 12, old, &result), TARNWICK_OK);
    EXPECT_EQ(result.size, file.size());
    EXPECT_EQ(TarnwickNoteFor('a', old), TarnwickNoteFor('a', &current));
}

TEST(NoteFileCTest, ABufferTooSmallIsToldTheSizeAndNotOverrun) {
    TarnwickOptions options = Defaults();
    TarnwickMelodyOptions(&options);
    const std::string text = "Hello, world";
    int32_t error = -1;
    const Bytes file = EncodeC(text, options, error);
    ASSERT_EQ(error, TARNWICK_OK);
    // Nothing at all, next to nothing, and a single byte short, which is where an off-by-one in
    // the check would show.
    for (size_t capacity : {size_t{0}, size_t{1}, file.size() - 1}) {
        // The 16 bytes past the stated capacity are a guard filled with A5. Only they are checked
        // afterwards; what the call leaves within the capacity is not laid down here.
        Bytes room(capacity + 16, 0xA5);
        TarnwickResult result;
        EXPECT_EQ(
            TarnwickEncode(text.data(), text.size(), &options, room.data(), capacity, &result),
            TARNWICK_BUFFER_TOO_SMALL);
        // The full size is reported along with the refusal, so a caller can allocate and try again
        // without a separate call for the size.
        EXPECT_EQ(result.size, file.size());
        for (size_t i = capacity; i < room.size(); ++i) {
            ASSERT_EQ(room[i], 0xA5) << "byte " << i << " of a buffer of " << capacity;
        }
    }
    // A null buffer goes with a capacity of 0, not 5. The result pointer is null too, so the
    // return value alone has to carry the error.
    EXPECT_EQ(TarnwickEncode(text.data(), text.size(), &options, nullptr, 5, nullptr),
              TARNWICK_NULL_ARGUMENT);
}

TEST(NoteFileCTest, WordsAreCutAsSnprintfCutsThem) {
    // Filled by hand, without an encoding: the message is made from the fields of the result
    // alone.
    TarnwickResult result{};
    result.error = TARNWICK_TEXT_TOO_LONG;
    result.characters = 123456;
    const std::string whole = "the text is 123456 bytes in Windows-1252; at most 1999 fit";
    // The sentence has 58 characters. A capacity of 8 leaves "the tex" and the NUL, 58 loses the
    // last letter, 59 holds everything, and 1 has room for the NUL only.
    for (size_t capacity : {size_t{1}, size_t{8}, whole.size(), whole.size() + 1}) {
        char words[128];
        std::memset(words, 'x', sizeof words);
        EXPECT_EQ(TarnwickMessage(&result, words, capacity), whole.size());
        EXPECT_EQ(std::string(words), whole.substr(0, capacity - 1)) << capacity;
        // The first byte past the capacity still holds the fill from memset, so the terminator was
        // written inside the capacity.
        EXPECT_EQ(words[capacity], 'x');
    }
    // With no buffer and a capacity of 0 the call only measures, which lets a caller find the
    // length first.
    EXPECT_EQ(TarnwickMessage(&result, nullptr, 0), whole.size());
}

TEST(NoteFileCTest, EveryResultHasANameAndWords) {
    int32_t named = 0;
    std::set<std::string> names;
    // Tries every number from 0 to 299, since the codes need not follow one another without gaps.
    // A code of 300 or more would escape the count below.
    for (int32_t error = 0; error < 300; ++error) {
        const std::string name = TarnwickErrorName(error);
        if (name == "TARNWICK_UNKNOWN") {
            EXPECT_STREQ(TarnwickErrorText(error), "unknown result");
            continue;
        }
        ++named;
        // The insertion fails if two codes share a name.
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_NE(TarnwickErrorText(error), nullptr);
        EXPECT_STRNE(TarnwickErrorText(error), "unknown result") << name;
    }
    // Success, four stream failures, the 20 option errors and the C interface's ten.
    EXPECT_EQ(named, 35);
}

TEST(NoteFileCTest, ScoresAsTheLibraryEncodesThem) {
    TarnwickOptions options;
    // Called on an uninitialised struct, unlike in the tests above, so it must fill in every field
    // by itself, `size` included.
    TarnwickMelodyOptions(&options);
    // Three twelfths make a quarter, so the pattern adds up to 1/4 + 1/4 + 1/2, one whole note,
    // with a triplet in it.
    ASSERT_EQ(TarnwickSetOption(&options, "rhythm", "1/12,1/12,1/12,1/4,1/2"), TARNWICK_OK);
    ASSERT_EQ(TarnwickSetOption(&options, "lyrics", "true"), TARNWICK_OK);
    const std::string text = "Hello, w\xC3\xB6rld";
    TarnwickResult result;
    ASSERT_EQ(TarnwickScoreSize(text.data(), text.size(), &options, &result), TARNWICK_OK);
    // The capacity passed below includes the eight extra bytes, so the encoder is allowed to write
    // there. That they stay "#" shows it writes exactly result.size bytes and adds no NUL.
    std::string score(result.size + 8, '#');
    ASSERT_EQ(TarnwickEncodeScore(text.data(), text.size(), &options, score.data(), score.size(),
                                  &result),
              TARNWICK_OK);
    NoteOptions same = MelodyOptions();
    ASSERT_EQ(ParsePattern("1/12,1/12,1/12,1/4,1/2", same), OptionError::None);
    same.lyrics = true;
    std::string expected(result.size, '\0');
    size_t size = 0;
    ASSERT_TRUE(EncodeScore(text, same, expected.data(), expected.size(), size).Ok());
    EXPECT_EQ(score.substr(0, result.size), expected);
    EXPECT_EQ(score.substr(result.size), "########");
    // Too small a buffer: the size needed, nothing past it touched.
    EXPECT_EQ(TarnwickEncodeScore(text.data(), text.size(), &options, score.data(), 10, &result),
              TARNWICK_BUFFER_TOO_SMALL);
    EXPECT_EQ(result.size, expected.size());
    // What makes no score, and what makes too long a one, by name and in words.
    const TarnwickOptions plain = Defaults();
    // With no buffer and a capacity of 0, the answer is still that the options make no score, not
    // that the buffer is too small.
    EXPECT_EQ(TarnwickEncodeScore("AB", 2, &plain, nullptr, 0, &result), TARNWICK_NOT_MUSICAL);
    EXPECT_STREQ(TarnwickErrorName(result.error), "TARNWICK_NOT_MUSICAL");
    EXPECT_EQ(Words(result), Describe(StreamError::NotMusical));
    ASSERT_EQ(TarnwickSetOption(&options, "rhythm", "words"), TARNWICK_OK);
    ASSERT_EQ(TarnwickSetOption(&options, "duration", "268435455"), TARNWICK_OK);
    // Two letters at the greatest duration already pass the limit, and asking for the size is
    // enough to find out.
    EXPECT_EQ(TarnwickScoreSize("AB", 2, &options, &result), TARNWICK_SCORE_TOO_LONG);
    EXPECT_EQ(Words(result), "the score would be longer than 10000 measures");
}

TEST(NoteFileCTest, TablesAsTheLibraryHasThem) {
    // Runs until the C++ table ends and expects the C names to end at the same index, so a scale
    // added to one side only is noticed.
    for (size_t i = 0;; ++i) {
        const ScaleInfo* row = ScaleAt(i);
        if (row == nullptr) {
            EXPECT_EQ(TarnwickScaleName(i), nullptr);
            break;
        }
        EXPECT_STREQ(TarnwickScaleName(i), row->name);
    }
    EXPECT_STREQ(TarnwickCipherName(0), "german");
    EXPECT_EQ(TarnwickCipherName(cipherCount), nullptr);
    EXPECT_STREQ(TarnwickRhythmName(1), "words");
    EXPECT_EQ(TarnwickRhythmName(rhythmCount), nullptr);
    EXPECT_STREQ(TarnwickMappingName(TARNWICK_WALK), "walk");
    // Index 5 is past the end. A sixth mapping would make this line fail and has to move it.
    EXPECT_EQ(TarnwickMappingName(5), nullptr);
    EXPECT_STREQ(TarnwickInstrumentName(0), "Acoustic Grand Piano");
    EXPECT_STREQ(TarnwickInstrumentName(127), "Gunshot");
    EXPECT_EQ(TarnwickInstrumentName(128), nullptr);
    EXPECT_STREQ(TarnwickVersion(), versionString);
    // Every table name is taken back by the option it names.
    for (size_t i = 0; TarnwickInstrumentName(i) != nullptr; ++i) {
        TarnwickOptions options = Defaults();
        ASSERT_EQ(TarnwickSetOption(&options, "program", TarnwickInstrumentName(i)), TARNWICK_OK);
        EXPECT_EQ(options.program, i) << TarnwickInstrumentName(i);
    }
    for (size_t i = 0; TarnwickMappingName(i) != nullptr; ++i) {
        TarnwickOptions options = Defaults();
        ASSERT_EQ(TarnwickSetOption(&options, "mapping", TarnwickMappingName(i)), TARNWICK_OK);
        EXPECT_EQ(options.mapping, i);
    }
}

}  // namespace
}  // namespace tarnwick::test
