// SPDX-License-Identifier: MIT
// The MusicXML score: how lengths are cut into note values, how keys spell
// pitches, the measures' sums and ties, the lyrics, the title, and the
// entries' failures. MuseScore and verovio read the scores in
// tests/score/score_test.py.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "core/GeneralMIDI.h"
#include "core/Score.h"
#include "platform/FileStream.h"
#include "tarnwick/tarnwick.hpp"
#include "tests/TestSupport.h"

namespace tarnwick::test {
namespace {

std::string EncodeToString(TextView text, const NoteOptions& options) {
    size_t size = 0;
    EXPECT_TRUE(ScoreSize(text, options, size).Ok());
    std::string score(size, '\0');
    size_t written = 0;
    const StreamStatus status = EncodeScore(text, options, score.data(), score.size(), written);
    EXPECT_TRUE(status.Ok()) << Describe(status.error);
    EXPECT_EQ(written, size);
    return score;
}

std::vector<std::string> All(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex expression(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), expression), end; it != end; ++it) {
        found.push_back((*it)[1].str());
    }
    return found;
}

// "16th." for a dotted sixteenth, "eighth/3" for a triplet's, "~5" for a
// length no value shows.
std::string Shown(const ScoreValue& value) {
    static const char* const names[] = {"whole", "half",  "quarter", "eighth", "16th",  "32nd",
                                        "64th",  "128th", "256th",   "512th",  "1024th"};
    return std::string(names[value.type]) + (value.dotted ? "." : "") +
           (value.triplet ? "/3" : "") + ":" + std::to_string(value.ticks);
}

TEST(ScoreValuesTest, LengthsCutIntoValues) {
    const struct {
        uint16_t division;
        bool triplets;
        uint64_t position;
        uint64_t ticks;
        std::vector<std::string> pieces;
    } cases[] = {
        {96, false, 0, 384, {"whole:384"}},
        {96, false, 0, 288, {"half.:288"}},
        {96, false, 0, 240, {"half:192", "eighth:48"}},
        // From the off-beat: the eighth to the beat, then one value.
        {96, false, 48, 336, {"eighth:48", "half.:288"}},
        {96, false, 96, 288, {"half.:288"}},
        // 100 ticks: a quarter, a 128th, and a tick no value shows.
        {96, false, 0, 100, {"quarter:96", "128th:3", "512th:1"}},
        {96, false, 100, 92, {"256th:2", "64th:6", "32nd:12", "eighth.:72"}},
        // Triplets stay within their group of three and come back to the beat.
        {96, true, 0, 32, {"eighth/3:32"}},
        {96, true, 32, 352, {"quarter/3:64", "half.:288"}},
        {96, true, 128, 96, {"quarter/3:64", "eighth/3:32"}},
        {96, true, 16, 32, {"eighth/3:32"}},
        // A triplet from the off-beat, which the next triplet completes.
        {96, true, 48, 64, {"quarter/3:64"}},
        {96, true, 112, 32, {"eighth/3:32"}},
        // At one tick a quarter nothing shorter than a quarter exists.
        {1, false, 0, 3, {"half.:3"}},
        {1, false, 1, 2, {"half:2"}},
        // A dotted value needs its half in whole ticks.
        {6, false, 0, 9, {"quarter.:9"}},
        {3, false, 0, 7, {"half:6", "16th:1"}},
    };
    for (const auto& c : cases) {
        const ScoreValues values(c.division, c.triplets);
        std::vector<std::string> pieces;
        uint64_t position = c.position;
        uint64_t left = c.ticks;
        while (left > 0 && pieces.size() < 20) {
            const ScoreValue value = values.Next(position, left);
            ASSERT_GT(value.ticks, 0u);
            ASSERT_LE(value.ticks, left);
            pieces.push_back(Shown(value));
            position += value.ticks;
            left -= value.ticks;
        }
        EXPECT_EQ(pieces, c.pieces)
            << c.ticks << " ticks from " << c.position << " at division " << c.division;
    }
}

TEST(KeySpellingTest, EachPitchClassAsTheKeyWritesIt) {
    const struct {
        int fifths;
        Accidentals accidentals;
        const char* names;  // C to B, a sharp '#', a flat 'b'
    } cases[] = {
        {0, Accidentals::Usual, "C C# D Eb E F F# G Ab A Bb B"},
        {0, Accidentals::Sharps, "C C# D D# E F F# G G# A A# B"},
        {0, Accidentals::Flats, "C Db D Eb E F Gb G Ab A Bb B"},
        {2, Accidentals::Usual, "C C# D D# E F F# G G# A A# B"},
        {-3, Accidentals::Usual, "C Db D Eb E F Gb G Ab A Bb B"},
        // The signature's own letters: E# in F sharp, B# in C sharp, Cb in
        // G flat, Fb in C flat.
        {6, Accidentals::Sharps, "C C# D D# E E# F# G G# A A# B"},
        {7, Accidentals::Sharps, "B# C# D D# E E# F# G G# A A# B"},
        {-6, Accidentals::Flats, "C Db D Eb E F Gb G Ab A Bb Cb"},
        {-7, Accidentals::Flats, "C Db D Eb Fb F Gb G Ab A Bb Cb"},
    };
    for (const auto& c : cases) {
        const KeySpelling spelling(c.fifths, c.accidentals);
        std::string names;
        for (uint8_t pc = 0; pc < 12; ++pc) {
            names += pc == 0 ? "" : " ";
            names += spelling.Step(pc);
            const int alter = spelling.spelt[pc].alter;
            names += alter > 0 ? "#" : alter < 0 ? "b" : "";
        }
        EXPECT_EQ(names, c.names) << c.fifths << " fifths";
    }
}

NoteOptions Melody(const char* rhythm = nullptr, uint32_t duration = 0) {
    NoteOptions options = MelodyOptions();
    if (rhythm != nullptr) {
        EXPECT_EQ(ParsePattern(rhythm, options), OptionError::None);
    }
    if (duration != 0) {
        options.duration = duration;
    }
    return options;
}

// Every measure's durations add up to its bar, every tie that starts stops
// on the next note of its pitch, every tuplet that starts stops, and the
// notes and rests add up to the MIDI file's length.
TEST(ScoreTest, MeasuresFillTheirBarsAndTiesJoin) {
    const char* const text = "Hello, world. A longer line: with pauses, and an end!";
    NoteOptions flat = Melody();
    flat.key = 3;
    flat.accidentals = Accidentals::Flats;
    NoteOptions lowRange = Melody(nullptr, 500);
    lowRange.low = 36;
    lowRange.high = 60;
    const NoteOptions sets[] = {
        Melody(),
        Melody("1/4,1/8,1/8,1/4"),
        Melody("1/12,1/12,1/12,1/4,1/2"),
        Melody("1/4,1/4,1/8,1/8,1/8"),
        Melody("1/24,1/24,1/24,1/8,1/4"),
        Melody(nullptr, 100),
        Melody(nullptr, 768),
        flat,
        lowRange,
    };
    for (const NoteOptions& options : sets) {
        const std::string score = EncodeToString(text, options);
        const Meter meter = MeterFor(options);
        const std::vector<std::string> measures =
            All(score, "<measure number=\"\\d+\">([^]*?)</measure>");
        ASSERT_FALSE(measures.empty());
        uint64_t total = 0;
        for (const std::string& measure : measures) {
            uint64_t sum = 0;
            for (const std::string& duration : All(measure, "<duration>(\\d+)</duration>")) {
                sum += std::stoull(duration);
            }
            EXPECT_EQ(sum, meter.barTicks) << measure;
            total += sum;
        }
        // The notes' ends, as MelodyNotes gives them, lie within the score.
        std::vector<MelodyNote> notes(200);
        size_t count = 0;
        ASSERT_TRUE(MelodyNotes(text, options, notes.data(), notes.size(), count).Ok());
        notes.resize(count);
        EXPECT_EQ(total, (notes.back().start + notes.back().length + meter.barTicks - 1) /
                             meter.barTicks * meter.barTicks);
        // A tie's pieces one after another, each the same pitch, stop after start.
        const std::vector<std::string> elements = All(score, "(<note>[^]*?</note>)");
        std::string open;
        size_t sounding = 0;
        for (const std::string& element : elements) {
            const std::string pitch = element.substr(0, element.find("<duration>"));
            const bool stops = element.find("<tie type=\"stop\"/>") != std::string::npos;
            const bool starts = element.find("<tie type=\"start\"/>") != std::string::npos;
            EXPECT_EQ(stops, !open.empty()) << element;
            if (stops) {
                EXPECT_EQ(pitch, open);
            }
            open = starts ? pitch : "";
            sounding += element.find("<pitch>") != std::string::npos && !stops ? 1 : 0;
        }
        EXPECT_TRUE(open.empty());
        // Each note of the melody is one note in the score, its pieces tied.
        EXPECT_EQ(sounding, count);
        EXPECT_EQ(All(score, "(<tuplet type=\"start\")").size(),
                  All(score, "(<tuplet type=\"stop\")").size());
        EXPECT_EQ(All(score, "(<tied type=\"start\")").size(),
                  All(score, "(<tie type=\"start\")").size());
    }
}

// The accompaniment is a part of its own on its instrument and channel,
// as many measures as the melody's, each filled; its chords struck
// together; a chord symbol above the melody for each bar of a chord.
TEST(ScoreTest, AccompanimentInAPartOfItsOwn) {
    const char* const text = "Hello, world. Over the hills and far away";
    const struct {
        Accompaniment accompaniment;
        uint8_t key;
        ScaleName scale;
        size_t tones;  // struck together
    } cases[] = {
        {Accompaniment::Chords, 0, ScaleName::MajorPentatonic, 3},
        {Accompaniment::Chords, 10, ScaleName::Minor, 3},
        {Accompaniment::Bass, 7, ScaleName::Major, 1},
        {Accompaniment::Drone, 2, ScaleName::MinorPentatonic, 2},
    };
    for (const auto& c : cases) {
        NoteOptions options = Melody();
        options.accompaniment = c.accompaniment;
        options.key = c.key;
        options.scale = c.scale;
        options.accidentals = Accidentals::Flats;
        const std::string score = EncodeToString(text, options);
        ASSERT_EQ(All(score, "(<part id=\"P\\d\">)").size(), 2u);
        // The accompaniment's own instrument and channel, as the MIDI file's.
        const uint8_t program = AccompanimentProgram(options);
        EXPECT_NE(score.find("<score-part id=\"P2\"><part-name>" +
                             std::string(ProgramName(program)) + "</part-name>"),
                  std::string::npos);
        EXPECT_NE(score.find("<midi-channel>" + std::to_string(AccompanimentChannel(options)) +
                             "</midi-channel><midi-program>" + std::to_string(program + 1) +
                             "</midi-program>"),
                  std::string::npos);
        const size_t split = score.find("<part id=\"P2\">");
        const std::string melody = score.substr(0, split);
        const std::string below = score.substr(split);
        const uint64_t bar = MeterFor(options).barTicks;
        const std::vector<std::string> measures =
            All(below, "<measure number=\"\\d+\">([^]*?)</measure>");
        EXPECT_EQ(measures.size(), All(melody, "(<measure )").size());
        EXPECT_NE(below.find("<clef><sign>F</sign><line>4</line></clef>"), std::string::npos);
        for (const std::string& measure : measures) {
            uint64_t sum = 0;
            for (const std::string& element : All(measure, "(<note>[^]*?</note>)")) {
                if (element.find("<chord/>") == std::string::npos) {
                    sum += std::stoull(All(element, "<duration>(\\d+)</duration>")[0]);
                }
            }
            EXPECT_EQ(sum, bar) << measure;
        }
        // The tones of the first chord, the first lying lowest.
        const std::string first =
            All(below, "(<note><pitch>[^]*?)(?:<note><pitch>|<note><rest)")[0];
        EXPECT_EQ(All(first, "(<chord/>)").size() + 1, c.tones) << first;
        // The symbols as the accompaniment plays them (AccompanimentNotes):
        // each bar's chord by its root and kind, or the bass's root.
        std::vector<MelodyNote> played(400);
        size_t count = 0;
        ASSERT_TRUE(AccompanimentNotes(text, options, played.data(), played.size(), count).Ok());
        played.resize(count);
        std::vector<std::string> expected;
        for (size_t at = 0; at < played.size(); ++at) {
            if (played[at].start % bar != 0 || c.accompaniment == Accompaniment::Drone) {
                continue;
            }
            const int root = played[at].note % 12;
            if (c.accompaniment == Accompaniment::Bass) {
                expected.push_back(std::to_string(root));
                continue;
            }
            // The triad's root: the tone over which the others lie a third
            // and a fifth up, in any order.
            std::string kind = "?";
            int tonic = -1;
            for (size_t r = 0; r < 3; ++r) {
                int shape = 0;
                for (size_t t = 0; t < 3; ++t) {
                    shape |= 1 << ((played[at + t].note - played[at + r].note + 24) % 12);
                }
                const char* named = shape == 0x91   ? "major"
                                    : shape == 0x89 ? "minor"
                                    : shape == 0x49 ? "diminished"
                                                    : nullptr;
                if (named != nullptr) {
                    kind = named;
                    tonic = played[at + r].note % 12;
                }
            }
            expected.push_back(std::to_string(tonic) + " " + kind);
            at += 2;
        }
        std::vector<std::string> symbols;
        for (const std::string& harmony : All(melody, "<harmony[^>]*>([^]*?)</harmony>")) {
            static const int naturals[] = {9, 11, 0, 2, 4, 5, 7};  // A to G
            const std::vector<std::string> alter = All(harmony, "<root-alter>(-?\\d)</root-alter>");
            const int root = (naturals[All(harmony, "<root-step>(\\w)</root-step>")[0][0] - 'A'] +
                              (alter.empty() ? 0 : std::stoi(alter[0])) + 12) %
                             12;
            symbols.push_back(std::to_string(root) +
                              (c.accompaniment == Accompaniment::Bass
                                   ? ""
                                   : " " + All(harmony, "<kind>(\\w+)</kind>")[0]));
        }
        EXPECT_EQ(symbols, expected);
        EXPECT_EQ(symbols.empty(), c.accompaniment == Accompaniment::Drone);
        EXPECT_EQ(melody.find(
                      "<harmony placement=\"above\"><root><root-step>B</root-step><root-alter>-1"),
                  c.key == 10 ? melody.find("<harmony") : std::string::npos);
        EXPECT_EQ(below.find("<harmony"), std::string::npos);
        EXPECT_EQ(below.find("<direction"), std::string::npos);
    }
}

TEST(ScoreTest, SilenceIsRests) {
    // A pause's beat between the words, and a text of no notes a bar of rest.
    const std::string score = EncodeToString("ab, cd", Melody());
    EXPECT_NE(score.find("<note><rest/><duration>96</duration><voice>1</voice><type>quarter"),
              std::string::npos);
    const std::string silent = EncodeToString(", .", Melody());
    EXPECT_EQ(All(silent, "(<measure )").size(), 1u);
    EXPECT_NE(silent.find("<note><rest measure=\"yes\"/><duration>384</duration>"),
              std::string::npos);
    EXPECT_NE(silent.find("<bar-style>light-heavy</bar-style>"), std::string::npos);
}

TEST(ScoreTest, PitchesSpeltFromTheKey) {
    NoteOptions options = Melody();
    options.mapping = NoteMapping::Scale;
    options.scale = ScaleName::Major;
    options.rhythm = Rhythm::Even;
    // C sharp major from C4: its B# plays note 60 and is written B#3.
    options.key = 1;
    options.accidentals = Accidentals::Sharps;
    std::string score = EncodeToString("abcdefgh", options);
    EXPECT_NE(score.find("<fifths>7</fifths>"), std::string::npos);
    EXPECT_NE(score.find("<step>B</step><alter>1</alter><octave>3</octave>"), std::string::npos);
    EXPECT_EQ(score.find("<accidental>"), std::string::npos) << "all in the signature";
    // The blues in E from D4: 'e' its flat fifth, A#4, a sharp in a sharp
    // key, marked once a bar; 'f' B4.
    options.key = 4;
    options.scale = ScaleName::Blues;
    options.accidentals = Accidentals::Usual;
    score = EncodeToString("efefefefefefefef", options);
    EXPECT_NE(score.find("<fifths>1</fifths><mode>minor</mode>"), std::string::npos);
    EXPECT_EQ(All(score, "<step>A</step><alter>1</alter><octave>(4)</octave>").size(), 8u);
    EXPECT_EQ(All(score, "(<accidental>sharp</accidental>)").size(), 2u);
}

TEST(ScoreTest, LyricsBySyllable) {
    NoteOptions options = Melody();
    options.lyrics = true;
    const std::string score = EncodeToString("Hi, you & me", options);
    EXPECT_EQ(All(score, "<text>([^<]*)</text>"),
              (std::vector<std::string>{"H", "i,", "y", "o", "u &amp;", "m", "e"}));
    EXPECT_EQ(All(score, "<syllabic>(\\w+)</syllabic>"),
              (std::vector<std::string>{"begin", "end", "begin", "middle", "end", "begin", "end"}));
    // No lyric for the ending, which no character plays.
    EXPECT_EQ(All(score, "(<lyric )").size(), 7u);
    options.lyrics = false;
    EXPECT_EQ(EncodeToString("Hi, you & me", options).find("<lyric"), std::string::npos);
}

TEST(ScoreTest, TitleFromTheTextEscaped) {
    const struct {
        const char* text;
        const char* title;  // null: none
    } cases[] = {
        {"Hello, world", "Hello, world"},
        {"  <Tom & Jerry>\x01 go\nsecond line", "&lt;Tom &amp; Jerry&gt; go"},
        {"caf\xC3\xA9 \xE2\x82\xAC 5", "caf\xC3\xA9 \xE2\x82\xAC 5"},
        {"   ", nullptr},
        // Cut at the last space within 60 characters, with an ellipsis.
        {"one two three four five six seven eight nine ten eleven twelve thirteen",
         "one two three four five six seven eight nine ten eleven\xE2\x80\xA6"},
        {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnop",
         "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefgh\xE2\x80\xA6"},
    };
    for (const auto& c : cases) {
        const std::string score = EncodeToString(c.text, Melody());
        const std::vector<std::string> titles = All(score, "<work-title>([^<]*)</work-title>");
        const std::vector<std::string> movements =
            All(score, "<movement-title>([^<]*)</movement-title>");
        if (c.title == nullptr) {
            EXPECT_TRUE(titles.empty() && movements.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(titles, std::vector<std::string>{c.title}) << c.text;
        EXPECT_EQ(movements, titles);
    }
}

TEST(ScoreTest, FailuresAsTheMIDIFilesAndTheirOwn) {
    uint8_t room[64];
    size_t size = 7;
    EXPECT_EQ(EncodeScore("AB", NoteOptions(), room, sizeof room, size).error,
              StreamError::NotMusical);
    EXPECT_EQ(size, 0u);
    NoteOptions endless = Melody(nullptr, maxDuration);
    EXPECT_EQ(ScoreSize("AB", endless, size).error, StreamError::ScoreTooLong);
    EXPECT_EQ(ScoreSize(std::string(2, 'a'), endless, size).error, StreamError::ScoreTooLong);
    // The longest piece that fits: 10000 measures of 4/4.
    NoteOptions longest = Melody();
    longest.rhythm = Rhythm::Even;
    longest.duration = 384 * maxScoreMeasures - 384;
    EXPECT_TRUE(ScoreSize("a", longest, size).Ok());
    longest.duration += 1;
    EXPECT_EQ(ScoreSize("a", longest, size).error, StreamError::ScoreTooLong);
    NoteOptions wrong = Melody();
    wrong.velocity = 0;
    EXPECT_EQ(ScoreSize("AB", wrong, size).error, StreamError::InvalidOptions);
    const StreamStatus invalid = ScoreSize("A\xFF", Melody(), size);
    EXPECT_EQ(invalid.error, StreamError::InvalidText);
    EXPECT_EQ(invalid.offset, 1u);
    EXPECT_EQ(WriteScore("AB", static_cast<const char*>(nullptr), Melody()).error,
              StreamError::InvalidPath);
    EXPECT_STREQ(Describe(StreamError::ScoreTooLong),
                 "the score would be longer than 10000 measures");
}

TEST(ScoreTest, TooSmallABufferIsLeftAlonePastItsEnd) {
    const std::string whole = EncodeToString("Hello, world", Melody());
    for (size_t capacity : {size_t{0}, size_t{100}, whole.size() - 1}) {
        std::vector<uint8_t> buffer(whole.size() + 16, 0xAB);
        size_t size = 0;
        const StreamStatus status =
            EncodeScore("Hello, world", Melody(), buffer.data(), capacity, size);
        EXPECT_EQ(status.error, StreamError::BufferTooSmall);
        EXPECT_EQ(size, whole.size());
        for (size_t i = capacity; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], 0xAB) << "byte " << i << " of a buffer of " << capacity;
        }
    }
    size_t size = 0;
    EXPECT_EQ(EncodeScore("Hello, world", Melody(), nullptr, 100, size).error,
              StreamError::BufferTooSmall);
}

TEST(ScoreTest, FileAndDescriptorHoldTheEncodedScore) {
    TempDir dir;
    const std::string path = dir.File("hello.musicxml");
    NoteOptions options = Melody("1/12,1/12,1/12,1/4,1/2");
    options.lyrics = true;
    // Longer than the stream's buffer, so that it goes out in pieces.
    std::string text;
    for (int i = 0; i < 60; ++i) {
        text += "Hello, world. ";
    }
    const std::string encoded = EncodeToString(text, options);
    ASSERT_GT(encoded.size(), 2 * FileStream::bufferSize);
    const Bytes expected(encoded.begin(), encoded.end());
    ASSERT_TRUE(WriteScore(text, path, options).Ok());
    EXPECT_EQ(ReadFileBytes(path), expected);
    const std::string other = dir.File("to.musicxml");
    const int descriptor = open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0);
    EXPECT_TRUE(WriteScoreTo(descriptor, text, options).Ok());
    close(descriptor);
    EXPECT_EQ(ReadFileBytes(other), expected);
}

}  // namespace
}  // namespace tarnwick::test
