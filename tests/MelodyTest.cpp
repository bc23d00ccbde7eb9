// SPDX-License-Identifier: MIT
// The musical modes: letter names, the walk, the rhythms, the dynamics, the
// key and time signatures and the ending.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Melody.h"
#include "tarnwick/tarnwick.hpp"
#include "tests/TestSupport.h"

namespace tarnwick::test {
namespace {

std::vector<MelodyNote> NotesOf(const std::string& text, const NoteOptions& options) {
    std::vector<MelodyNote> notes(4 * text.size() + 8);
    size_t count = 0;
    const StreamStatus status = MelodyNotes(text, options, notes.data(), notes.size(), count);
    EXPECT_TRUE(status.Ok()) << Describe(status.error);
    notes.resize(std::min(count, notes.size()));
    return notes;
}

std::vector<int> Pitches(const std::vector<MelodyNote>& notes) {
    std::vector<int> pitches;
    for (const MelodyNote& note : notes) {
        pitches.push_back(note.note);
    }
    return pitches;
}

NoteOptions LettersIn(Cipher cipher) {
    NoteOptions options;
    options.mapping = NoteMapping::Letters;
    options.cipher = cipher;
    options.low = 60;
    options.high = 84;
    return options;
}

TEST(LettersTest, KnownMotifsNoteForNote) {
    const struct {
        Cipher cipher;
        const char* text;
        std::vector<int> notes;  // the motif, then the ending on C
    } cases[] = {
        // B flat, A, C, B from the middle of C4-C6 (72): each next note the nearest.
        {Cipher::German, "BACH", {70, 69, 72, 71, 72}},
        {Cipher::German, "bach", {70, 69, 72, 71, 72}},
        {Cipher::German, "DSCH", {74, 75, 72, 71, 72}},
        // A tritone goes up: Schumann's theme climbs from B flat to E.
        {Cipher::German, "ABEGG", {69, 70, 76, 79, 79, 84}},
        {Cipher::German, "GADE", {67, 69, 74, 76, 72}},
        // German H is B; the French table puts H under A.
        {Cipher::German, "HAYDN", {71, 69, 74, 74, 79, 84}},
        {Cipher::French, "HAYDN", {69, 69, 74, 74, 79, 84}},
        // French B is B natural, S under E, Z under E.
        {Cipher::French, "BACH", {71, 69, 72, 69, 72}},
        {Cipher::French, "SZ", {76, 76, 72}},
        // Umlauts and the sharp s as their letters; digits and punctuation no notes.
        {Cipher::German, "\xC3\x84s, 1 h.", {69, 75, 71, 72}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Pitches(NotesOf(c.text, LettersIn(c.cipher))), c.notes);
    }
    EXPECT_EQ(FindCipher("german"), Cipher::German);
    EXPECT_EQ(FindCipher("French"), std::nullopt);
    EXPECT_EQ(CipherAt(cipherCount), nullptr);
}

TEST(LettersTest, StaysInTheRange) {
    NoteOptions options = LettersIn(Cipher::German);
    options.low = 40;
    options.high = 51;
    // Climbing thirds would leave any range; each note folds back into it.
    for (const MelodyNote& note : NotesOf("cegbdfacegbdfa", options)) {
        EXPECT_GE(note.note, 40);
        EXPECT_LE(note.note, 51);
    }
}

std::string Prose() {
    std::ifstream in(std::string(TARNWICK_SOURCE_DIR) + "/tests/fixtures/prose.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str().substr(0, maxNoteTextLength);
}

struct Steps {
    double average;
    double smallShare;  // of steps of at most 2 semitones
    int largest;
};

Steps StepsOf(const std::vector<MelodyNote>& notes) {
    Steps steps = {0, 0, 0};
    // The ending is no step of the line.
    const size_t count = notes.size() - 2;
    for (size_t i = 0; i < count; ++i) {
        const int step = std::abs(notes[i + 1].note - notes[i].note);
        steps.average += step;
        steps.smallShare += step <= 2 ? 1 : 0;
        steps.largest = std::max(steps.largest, step);
    }
    steps.average /= count;
    steps.smallShare /= count;
    return steps;
}

TEST(WalkTest, ASingableLineOnProse) {
    const std::string prose = Prose();
    ASSERT_GT(prose.size(), 500u);
    const struct {
        ScaleName scale;
        int largest;  // a fourth in the scale's widest two steps
    } cases[] = {
        {ScaleName::MajorPentatonic, 5}, {ScaleName::MinorPentatonic, 5}, {ScaleName::Major, 4},
        {ScaleName::Minor, 4},           {ScaleName::Blues, 5},           {ScaleName::Chromatic, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ScaleAt(static_cast<size_t>(c.scale))->name);
        NoteOptions options;
        options.mapping = NoteMapping::Walk;
        options.scale = c.scale;
        options.low = 60;
        options.high = 84;
        options.rhythm = Rhythm::Words;
        const std::vector<MelodyNote> notes = NotesOf(prose, options);
        const Steps steps = StepsOf(notes);
        EXPECT_LE(steps.average, 3.0);
        EXPECT_GE(steps.smallShare, 0.5);
        EXPECT_LE(steps.largest, c.largest);
        for (const MelodyNote& note : notes) {
            ASSERT_GE(note.note, 60);
            ASSERT_LE(note.note, 84);
        }
    }
    // The scale mapping leaps by the alphabet: the walk is what makes a line.
    NoteOptions scale;
    scale.mapping = NoteMapping::Scale;
    scale.scale = ScaleName::MajorPentatonic;
    scale.low = 60;
    scale.high = 84;
    EXPECT_GT(StepsOf(NotesOf(prose, scale)).average, 4.0);
}

TEST(WalkTest, MovesByTheTableAndTurnsBackAtTheEnds) {
    NoteOptions options;
    options.mapping = NoteMapping::Walk;
    options.scale = ScaleName::MajorPentatonic;
    options.low = 60;
    options.high = 72;
    // From C at the middle of 60-72 (C4 60 is nearer 66 than C5 72 by a
    // tritone's tie, so upward: 72): 'a' +1 would pass 72, so turns to -1.
    // 'b' -2, 'c' 0, 'e' +1, 'h' +2; a capital as its small letter.
    EXPECT_EQ(Pitches(NotesOf("abceH", options)), (std::vector<int>{69, 64, 64, 67, 72, 72}));
}

// The rhythm of a sentence with every punctuation mark, at 96 ticks a
// quarter note: eighths of 48, a bar of 384, a beat of 96.
TEST(RhythmTest, WordsSentence) {
    NoteOptions options;
    options.mapping = NoteMapping::Walk;
    options.scale = ScaleName::MajorPentatonic;
    options.low = 60;
    options.high = 84;
    options.duration = 48;
    options.velocity = 80;
    options.rhythm = Rhythm::Words;
    const std::vector<MelodyNote> notes = NotesOf("ab c, d; e: f. G! h?\nij \"k\"", options);
    const struct {
        uint64_t start;
        uint32_t length;
        uint8_t velocity;
        uint16_t source;
    } expected[] = {
        {0, 48, 96, 0},        // a: the bar's first note, accented
        {48, 96, 80, 1},       // b: a word's last note, twice as long
        {144, 96, 80, 3},      // c, then a beat's rest for the comma
        {336, 96, 80, 6},      // d;
        {528, 96, 96, 9},      // e: the first note of bar 2
        {720, 432, 56, 12},    // f. ends at 816, held to the bar line at 1152, softer
        {1248, 288, 88, 15},   // G! after a beat: bar 4's first, a capital, softer
        {1632, 288, 72, 18},   // h? the line break closes no second phrase
        {2016, 48, 96, 21},    // i, bar 6's first
        {2064, 96, 80, 22},    // j, a word's end
        {2160, 144, 56, 25},   // k, the text's end: held to the bar line at 2304
        {2304, 384, 56, 27},   // the ending, a bar on the key's note
    };
    ASSERT_EQ(notes.size(), std::size(expected));
    for (size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(notes[i].start, expected[i].start);
        EXPECT_EQ(notes[i].length, expected[i].length);
        EXPECT_EQ(notes[i].velocity, expected[i].velocity);
        EXPECT_EQ(notes[i].source, expected[i].source);
    }
    EXPECT_EQ(notes.back().note % 12, 0);
    EXPECT_EQ((notes.back().start + notes.back().length) % 384, 0u);
}

// Where each punctuation mark's rest falls, as the second note's start.
TEST(RhythmTest, RestsOfThePunctuation) {
    const struct {
        Rhythm rhythm;
        const char* text;
        uint64_t second;
    } cases[] = {
        {Rhythm::Words, "ab", 48},
        {Rhythm::Words, "a b", 96},     // a word's end, no rest
        {Rhythm::Words, "a, b", 192},   // a beat
        {Rhythm::Words, "a,,b", 288},   // a beat each
        {Rhythm::Words, "a;:b", 288},
        {Rhythm::Words, "a. b", 480},   // held to the bar line, then a beat
        {Rhythm::Words, "a.,b", 576},   // and a beat for the comma
        {Rhythm::Words, "a?! b", 480},  // one phrase's end
        {Rhythm::Words, ", a", 0},      // nothing before the first note
        {Rhythm::Even, "a b", 96},      // the space's rest
        {Rhythm::Even, "a\nb", 96},     // a line break's too
        {Rhythm::Even, "a, b", 96},     // the comma takes no time
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        NoteOptions options;
        options.mapping = NoteMapping::Walk;
        options.low = 60;
        options.high = 84;
        options.duration = 48;
        options.rhythm = c.rhythm;
        const std::vector<MelodyNote> notes = NotesOf(c.text, options);
        ASSERT_GE(notes.size(), 2u);
        EXPECT_EQ(c.text[0] == ',' ? notes[0].start : notes[1].start, c.second);
    }
}

// The notes stand where the file has them: no rest longer than a delta
// holds, no note longer than maxDuration, and the ending on a bar line.
TEST(RhythmTest, LongestRestsAndNotes) {
    NoteOptions options;
    options.mapping = NoteMapping::Scale;
    options.low = 60;
    options.high = 84;
    options.duration = maxDuration;
    for (Rhythm rhythm : {Rhythm::Even, Rhythm::Words}) {
        options.rhythm = rhythm;
        const std::vector<MelodyNote> notes = NotesOf("a  b", options);
        ASSERT_EQ(notes.size(), 3u);
        EXPECT_EQ(notes[0].length, maxDuration);
        EXPECT_EQ(notes[1].start, rhythm == Rhythm::Even ? uint64_t{maxDuration} * 2
                                                         : uint64_t{maxDuration});
        EXPECT_EQ(notes[1].length, maxDuration);
        EXPECT_EQ(notes[2].start % 384, 0u);
        EXPECT_LE(notes[2].start - (notes[1].start + notes[1].length), 384u);
    }
}

TEST(RhythmTest, PatternsAndTheirMeters) {
    const struct {
        const char* pattern;
        Meter meter;
        std::vector<uint32_t> lengths;  // of "abcd" at 96 ticks a quarter
    } cases[] = {
        {"1/8,1/8,1/4", {4, 4, 384, 96}, {48, 48, 96, 192}},
        {"3/16,1/16", {4, 4, 384, 96}, {72, 24, 72, 216}},
        {"1/12", {4, 4, 384, 96}, {32, 32, 32, 288}},
        {"1/4,1/4,1/4", {3, 4, 288, 96}, {96, 96, 96, 288}},
        {"1/4,1/8", {3, 8, 144, 48}, {96, 48, 96, 48}},
        {"1/2,1/4,1/2", {5, 4, 480, 96}, {192, 96, 192, 480}},
        {"1/1,1/1", {4, 4, 384, 96}, {384, 384, 384, 384}},
        // Three whole notes, a dotted breve.
        {"3/1", {4, 4, 384, 96}, {1152, 1152, 1152, 1152}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        NoteOptions options;
        options.mapping = NoteMapping::Range;
        options.low = 60;
        options.high = 84;
        ASSERT_EQ(ParsePattern(c.pattern, options), OptionError::None);
        ASSERT_EQ(FindOptionError(options), OptionError::None);
        const Meter meter = MeterFor(options);
        EXPECT_EQ(meter.numerator, c.meter.numerator);
        EXPECT_EQ(meter.denominator, c.meter.denominator);
        EXPECT_EQ(meter.barTicks, c.meter.barTicks);
        EXPECT_EQ(meter.beatTicks, c.meter.beatTicks);
        std::vector<uint32_t> lengths;
        for (const MelodyNote& note : NotesOf("abcd", options)) {
            lengths.push_back(note.length);
        }
        // The last note is held to the bar line; a range has no ending.
        EXPECT_EQ(lengths, c.lengths);
    }
    const struct {
        const char* pattern;
        OptionError error;
    } wrong[] = {
        {"", OptionError::PatternSyntax},
        {"1/8,", OptionError::PatternSyntax},
        {"1/8;1/4", OptionError::PatternSyntax},
        {"eighth", OptionError::PatternSyntax},
        {"1/8 ,1/4", OptionError::PatternSyntax},
        {"1/0", OptionError::PatternValue},
        {"2/8", OptionError::PatternValue},
        {"1/128", OptionError::PatternValue},
        {"1/7", OptionError::PatternValue},
        {"1/256", OptionError::PatternSyntax},
        {"1/8,1/8,1/8,1/8,1/8,1/8,1/8,1/8,1/8,1/8,1/8,1/8,1/8,1/8,1/8,1/8,1/8",
         OptionError::PatternLength},
    };
    for (const auto& c : wrong) {
        SCOPED_TRACE(c.pattern);
        NoteOptions options;
        EXPECT_EQ(ParsePattern(c.pattern, options), c.error);
        EXPECT_EQ(options.rhythm, Rhythm::Even);
        EXPECT_NE(DescribeOptionError(c.error), nullptr);
    }
}

TEST(KeySignatureTest, SpeltAsAMusicianWould) {
    const struct {
        int key;
        ScaleName scale;
        Accidentals accidentals;
        int sharps;
        bool minor;
    } cases[] = {
        {0, ScaleName::Major, Accidentals::Usual, 0, false},
        {3, ScaleName::Major, Accidentals::Usual, -3, false},  // E flat: three flats
        {7, ScaleName::MajorPentatonic, Accidentals::Usual, 1, false},
        {11, ScaleName::Major, Accidentals::Usual, 5, false},
        {1, ScaleName::Major, Accidentals::Usual, -5, false},
        {1, ScaleName::Major, Accidentals::Sharps, 7, false},  // C sharp major
        {6, ScaleName::Major, Accidentals::Sharps, 6, false},  // F sharp
        {6, ScaleName::Major, Accidentals::Flats, -6, false},  // G flat
        {69, ScaleName::Minor, Accidentals::Usual, 0, true},   // A minor
        {2, ScaleName::Minor, Accidentals::Usual, -1, true},   // D minor
        {4, ScaleName::Blues, Accidentals::Usual, 1, true},    // E minor
        {3, ScaleName::Minor, Accidentals::Flats, -6, true},   // E flat minor
        {3, ScaleName::Minor, Accidentals::Sharps, 6, true},   // D sharp minor
        {6, ScaleName::Minor, Accidentals::Flats, 3, true},    // no G flat minor: F sharp
        {5, ScaleName::Chromatic, Accidentals::Usual, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        NoteOptions options;
        options.mapping = NoteMapping::Scale;
        options.low = 60;
        options.high = 84;
        options.key = static_cast<uint8_t>(c.key);
        options.scale = c.scale;
        options.accidentals = c.accidentals;
        const KeySignature key = KeySignatureFor(options);
        EXPECT_EQ(key.sharps, c.sharps);
        EXPECT_EQ(key.minor, c.minor);
    }
}

TEST(EndingTest, OnTheKeysNoteHeldForABar) {
    const NoteMapping mappings[] = {NoteMapping::Scale, NoteMapping::Letters, NoteMapping::Walk};
    for (NoteMapping mapping : mappings) {
        for (int key = 0; key < 12; ++key) {
            NoteOptions options;
            options.mapping = mapping;
            options.scale = ScaleName::Minor;
            options.key = static_cast<uint8_t>(key);
            options.low = 55;
            options.high = 79;
            const std::vector<MelodyNote> notes = NotesOf("Hello, world", options);
            ASSERT_GE(notes.size(), 2u);
            const MelodyNote& last = notes.back();
            EXPECT_EQ(last.note % 12, key);
            EXPECT_EQ(last.length, 384u);
            EXPECT_EQ(last.start % 384, 0u);
            EXPECT_GE(last.start, notes[notes.size() - 2].start + notes[notes.size() - 2].length);
            // Of the key's notes in the range, the nearest to the line's last.
            const int before = notes[notes.size() - 2].note;
            for (int note = 55; note <= 79; ++note) {
                if (note % 12 == key) {
                    EXPECT_GE(std::abs(note - before), std::abs(last.note - before)) << note;
                }
            }
        }
    }
    // No notes, no ending; a range has no key and so no ending.
    NoteOptions walk;
    walk.mapping = NoteMapping::Walk;
    walk.low = 60;
    walk.high = 84;
    EXPECT_TRUE(NotesOf(" ,.", walk).empty());
    NoteOptions range;
    range.mapping = NoteMapping::Range;
    range.low = 60;
    range.high = 84;
    range.rhythm = Rhythm::Words;
    EXPECT_EQ(NotesOf("ab", range).size(), 2u);
}

// Whether a text plays, as the tool asks it to say a silent file is one,
// is what listing its notes finds, in every mapping and rhythm: texts that
// play nothing, texts whose only note comes late, and one byte of each
// kind.
TEST(PlaysNotesTest, AsTheListOfNotesHasThem) {
    NoteOptions letters = LettersIn(Cipher::German);
    NoteOptions alphabet = MelodyOptions();
    alphabet.mapping = NoteMapping::Scale;
    NoteOptions wordsAsIs;
    wordsAsIs.rhythm = MelodyOptions().rhythm;
    NoteOptions range;
    range.mapping = NoteMapping::Range;
    range.low = 48;
    range.high = 72;
    const struct {
        const char* name;
        NoteOptions options;
    } modes[] = {{"walk", MelodyOptions()}, {"letters", letters}, {"alphabet", alphabet},
                 {"bytes", NoteOptions()},  {"range", range},     {"as is in words", wordsAsIs}};
    const char* const texts[] = {"",         " ",         "   ",    ".,;:!?", "-- ...",
                                 "\t\n",     "a",         "Z",      ",,, ;; x", "  .  B",
                                 "123",      "\xC3\xA9",  "\xE2\x82\xAC", "?", "'\"()[]",
                                 "(hello)",  "h"};
    for (const auto& mode : modes) {
        size_t silent = 0;
        for (const char* text : texts) {
            NoteText noteText;
            ASSERT_TRUE(ConvertText(text, noteText).Ok()) << text;
            const bool plays = !NotesOf(text, mode.options).empty();
            EXPECT_EQ(PlaysNotes(noteText, mode.options), plays)
                << mode.name << ": '" << text << "'";
            silent += plays ? 0 : 1;
        }
        // Each mode has texts of both kinds, or the table shows nothing.
        EXPECT_GT(silent, 0u) << mode.name;
        EXPECT_LT(silent, std::size(texts)) << mode.name;
    }
}

// The notes of a file as they sound: each note-on paired with the next
// note-off of its key.
std::vector<MelodyNote> FileNotes(const Bytes& file) {
    std::vector<MelodyNote> notes;
    const Track track = ReadTrack(file);
    for (size_t i = 0; i < track.events.size(); ++i) {
        const ChannelEvent& on = track.events[i];
        if ((on.status & 0xF0) != 0x90 || on.velocity == 0) {
            continue;
        }
        for (size_t j = i + 1; j < track.events.size(); ++j) {
            const ChannelEvent& off = track.events[j];
            if ((off.status & 0xF0) == 0x80 && off.note == on.note) {
                notes.push_back(
                    {on.at, static_cast<uint32_t>(off.at - on.at), on.note, on.velocity, 0});
                break;
            }
        }
    }
    return notes;
}

// Each note's lyric as the list of notes places it: its bytes of the note
// text up to the next note's, without control characters, at most 32, at
// its note's start and right before its note-on (each note two channel
// events, after the opening's program change).
std::vector<LyricEvent> ListedLyrics(const std::string& text,
                                     const std::vector<MelodyNote>& notes) {
    NoteText noteText;
    EXPECT_TRUE(ConvertText(text, noteText).Ok());
    std::vector<LyricEvent> lyrics;
    for (size_t i = 0; i < notes.size(); ++i) {
        const size_t end = i + 1 < notes.size() ? notes[i + 1].source : noteText.length;
        std::string lyric;
        for (size_t at = notes[i].source; at < end && lyric.size() < 32; ++at) {
            const unsigned char byte = static_cast<unsigned char>(noteText.bytes[at]);
            if (byte >= 0x20 && byte != 0x7F) {
                lyric += static_cast<char>(byte);
            }
        }
        if (!lyric.empty()) {
            lyrics.push_back({notes[i].start, lyric, 1 + 2 * i});
        }
    }
    return lyrics;
}

// The writer puts the melody's notes by loops of its own for each mapping
// and rhythm, the notes inside a word and the word ends with one space
// apart, times of one byte without a test; each of its notes is where the
// list of notes has it, on both sides of one byte's times and of two, and
// with lyrics each lyric is the text the list gives its note.
TEST(MelodyWriterTest, PutsTheListsNotes) {
    const char* const texts[] = {
        "The quick brown fox jumps; over\tthe lazy dog.\nA b  c",
        "ab\tcd\x01 ef\x7F\x01gh \x02ij,\tkl\xE2\x80\x9D m",
        // A lyric cut at 32 bytes.
        "a, , , , , , , , , , , , , , , , , , , b",
        "ab cd\xC2\xA0"
        "ef, gh... ij! kl? mn: op \xE2\x80\x9Cq\xE2\x80\x9D r5 6",
        "x",
        "xy",
        "x y",
        " lead, and trail ",
        "ZZ zz Zz zZ.",
    };
    const NoteMapping mappings[] = {NoteMapping::AsIs, NoteMapping::Range, NoteMapping::Scale,
                                    NoteMapping::Letters, NoteMapping::Walk};
    // A note's ticks (the even rhythm's and the words'; a word's end twice
    // as long), or a pattern's quarter note's (its dotted half three times
    // as long), by the division.
    const uint32_t durations[] = {1, 63, 64, 127, 128, 8191, 8192};
    const uint16_t divisions[] = {31, 42, 43, 127, 128, 5461, 5462};
    size_t checked = 0;
    for (const NoteMapping mapping : mappings) {
        for (const Rhythm rhythm : {Rhythm::Even, Rhythm::Words, Rhythm::Pattern}) {
            const bool pattern = rhythm == Rhythm::Pattern;
            const size_t times = pattern ? std::size(divisions) : std::size(durations);
            for (size_t t = 0; t < times; ++t) {
                for (const bool lyrics : {false, true}) {
                    NoteOptions options;
                    options.mapping = mapping;
                    options.rhythm = rhythm;
                    options.low = 55;
                    options.high = 79;
                    options.lyrics = lyrics;
                    if (pattern) {
                        // A quarter note and a dotted half: a 4/4 bar.
                        options.division = divisions[t];
                        options.patternLength = 2;
                        options.pattern[0] = {1, 4};
                        options.pattern[1] = {3, 4};
                    } else {
                        options.duration = durations[t];
                    }
                    ASSERT_EQ(FindOptionError(options), OptionError::None);
                    for (const char* text : texts) {
                        const std::vector<MelodyNote> listed = NotesOf(text, options);
                        const Bytes file = Encode(text, options);
                        const std::vector<MelodyNote> put = FileNotes(file);
                        // The plain mode's lyrics are each byte's, as the export's.
                        if (lyrics && IsMusical(options)) {
                            EXPECT_EQ(ReadTrack(file).lyrics, ListedLyrics(text, listed)) << text;
                        }
                        ASSERT_EQ(put.size(), listed.size()) << text;
                        for (size_t i = 0; i < put.size(); ++i) {
                            EXPECT_EQ(put[i].start, listed[i].start) << text << " note " << i;
                            EXPECT_EQ(put[i].length, listed[i].length) << text << " note " << i;
                            EXPECT_EQ(put[i].note, listed[i].note) << text << " note " << i;
                            EXPECT_EQ(put[i].velocity, listed[i].velocity) << text << " note " << i;
                        }
                        checked += put.size();
                    }
                }
            }
        }
    }
    EXPECT_GT(checked, 10000u);
}

}  // namespace
}  // namespace tarnwick::test
