// SPDX-License-Identifier: MIT
// The accompaniment: which chord each bar gets, where its notes sound, and
// the one track that carries melody and accompaniment in time order.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Harmony.h"
#include "tarnwick/tarnwick.hpp"
#include "tests/Bytes.h"
#include "tests/TestSupport.h"

namespace tarnwick::test {
namespace {

// C major from C4 to C6, a quarter note for each letter: "a" C4, "b" D4 ...
// "g" B4, and four letters fill a bar.
NoteOptions Alphabet(Accompaniment accompaniment) {
    NoteOptions options;
    options.mapping = NoteMapping::Scale;
    options.low = 60;
    options.high = 84;
    options.duration = 96;
    options.velocity = 90;
    options.accompaniment = accompaniment;
    return options;
}

std::vector<MelodyNote> AccompanimentOf(const std::string& text, const NoteOptions& options) {
    std::vector<MelodyNote> notes(16 * text.size() + 16);
    size_t count = 0;
    const StreamStatus status =
        AccompanimentNotes(text, options, notes.data(), notes.size(), count);
    EXPECT_TRUE(status.Ok()) << Describe(status.error);
    notes.resize(std::min(count, notes.size()));
    return notes;
}

std::vector<MelodyNote> Melody(const std::string& text, const NoteOptions& options) {
    std::vector<MelodyNote> notes(4 * text.size() + 8);
    size_t count = 0;
    EXPECT_TRUE(MelodyNotes(text, options, notes.data(), notes.size(), count).Ok());
    notes.resize(std::min(count, notes.size()));
    return notes;
}

// The pitch classes of each bar's chord, lowest note first, bar by bar.
std::vector<std::vector<int>> BarChords(const std::vector<MelodyNote>& notes) {
    std::vector<std::vector<int>> bars;
    uint64_t start = UINT64_MAX;
    for (const MelodyNote& note : notes) {
        if (note.start != start) {
            bars.emplace_back();
            start = note.start;
        }
        bars.back().push_back(note.note % 12);
    }
    return bars;
}

// The triads of C major by the numeral's name.
const std::vector<int> I = {7, 0, 4}, ii = {2, 5, 9}, iii = {4, 7, 11}, IV = {5, 9, 0},
                       V = {7, 11, 2}, vi = {9, 0, 4}, vii = {11, 2, 5};

std::vector<int> Sorted(std::vector<int> classes) {
    std::sort(classes.begin(), classes.end());
    return classes;
}

TEST(HarmonyTest, EachBarGetsTheTriadHoldingMostOfItsNotes) {
    const struct {
        const char* name;
        const char* bar;  // one bar of the alphabet's quarter notes
        std::vector<int> chord;
    } cases[] = {
        {"I holds all", "acea", I},
        {"IV holds all", "dfhd", IV},
        {"V holds all", "ebgb", V},
        {"vi beats I", "fhcf", vi},
        {"ii holds all", "bdfb", ii},
        {"iii beats I", "cegc", iii},
        {"vii beats V", "gbdg", vii},
        // Ties: every triad with the note holds one.
        {"C: I before IV and vi", "a", I},
        {"G: I before V and iii", "e", I},
        {"B: V before iii and vii", "g", V},
        {"F: IV before ii and vii", "d", IV},
        {"A: IV before vi and ii", "f", IV},
        {"D: V before ii and vii", "b", V},
        {"B and A: V before all but I", "gf", V},
        {"E and C: I before vi", "ca", I},
        {"A and C: IV before vi", "fh", IV},
    };
    for (const auto& c : cases) {
        const std::vector<std::vector<int>> bars =
            BarChords(AccompanimentOf(c.bar, Alphabet(Accompaniment::Chords)));
        ASSERT_EQ(bars.size(), 2u) << c.name;
        EXPECT_EQ(Sorted(bars[0]), Sorted(c.chord)) << c.name;
        // The ending, the key's note held a bar, has the key's chord.
        EXPECT_EQ(Sorted(bars[1]), Sorted(I)) << c.name;
    }
}

TEST(HarmonyTest, ChoiceFollowsThePreferenceOnEveryTie) {
    // All seven even: I; I out of it: V; then IV, vi, ii, iii, vii.
    uint16_t counts[scaleDegrees] = {1, 1, 1, 1, 1, 1, 1};
    const int expected[] = {0, 4, 3, 5, 1, 2, 6};
    for (int i = 0; i < scaleDegrees; ++i) {
        EXPECT_EQ(ChooseDegree(counts), expected[i]) << i;
        counts[expected[i]] = 0;
    }
    const uint16_t most[scaleDegrees] = {2, 0, 0, 0, 0, 3, 0};
    EXPECT_EQ(ChooseDegree(most), 5);
}

TEST(HarmonyTest, ChordsFollowTheMelodyBarByBarInOtherKeys) {
    const struct {
        const char* name;
        ScaleName scale;
        uint8_t key;
        uint8_t low;  // "a" plays the scale's first note from here
        const char* text;
        std::vector<std::vector<int>> chords;  // pitch classes, bar by bar, the ending's last
    } cases[] = {
        {"C major", ScaleName::Major, 0, 60, "aceadfhdebgb", {I, IV, V, I}},
        // A minor from A3: "a" A3, "c" C4, "e" E4; the ending on A.
        {"A minor", ScaleName::Minor, 57, 57, "aceadfhd", {{9, 0, 4}, {2, 5, 9}, {9, 0, 4}}},
        // The pentatonic scales take their parent's triads: D A D A in G is
        // the D chord.
        {"G major pentatonic", ScaleName::MajorPentatonic, 67, 67, "dgdg", {{2, 6, 9}, {7, 11, 2}}},
        // F# A# C# E#: the tonic's triad and the mediant's hold three each.
        {"F# major", ScaleName::Major, 66, 66, "aceg", {{6, 10, 1}, {6, 10, 1}}},
    };
    for (const auto& c : cases) {
        NoteOptions options = Alphabet(Accompaniment::Chords);
        options.scale = c.scale;
        options.key = c.key;
        options.low = c.low;
        options.high = static_cast<uint8_t>(options.low + 24);
        const std::vector<std::vector<int>> bars = BarChords(AccompanimentOf(c.text, options));
        ASSERT_EQ(bars.size(), c.chords.size()) << c.name;
        for (size_t i = 0; i < bars.size(); ++i) {
            EXPECT_EQ(Sorted(bars[i]), Sorted(c.chords[i])) << c.name << ", bar " << i;
        }
    }
}

TEST(HarmonyTest, EachAccompanimentSoundsWhereItSays) {
    const NoteOptions chords = Alphabet(Accompaniment::Chords);
    const uint32_t bar = 4 * 96;
    // A bar of notes, a bar of silence (four pauses of a beat take no letters
    // here: the even rhythm rests a space for each), then a bar of notes.
    const std::string text = "acea    dfhd";
    const std::vector<MelodyNote> melody = Melody(text, chords);
    const std::vector<MelodyNote> struck = AccompanimentOf(text, chords);
    ASSERT_EQ(struck.size(), 9u);  // three bars with notes, the ending's among them
    for (size_t i = 0; i < struck.size(); ++i) {
        const MelodyNote& note = struck[i];
        EXPECT_EQ(note.start % bar, 0u);
        EXPECT_EQ(note.length, bar);
        EXPECT_EQ(note.velocity, 45) << "half the melody's";
    }
    // In root position, the root the highest that leaves the fifth below C4:
    // C3 E3 G3, F2 A2 C3, C3 E3 G3.
    const int voiced[] = {48, 52, 55, 41, 45, 48, 48, 52, 55};
    for (size_t i = 0; i < struck.size(); ++i) {
        EXPECT_EQ(struck[i].note, voiced[i]) << i;
    }
    EXPECT_EQ(struck[0].start, 0u);
    EXPECT_EQ(struck[3].start, 2u * bar) << "the silent bar has no chord";
    EXPECT_EQ(struck[3].source, 8u) << "the source of the bar's first note";
    EXPECT_EQ(struck[6].start, melody.back().start);

    const std::vector<MelodyNote> bass = AccompanimentOf(text, Alphabet(Accompaniment::Bass));
    ASSERT_EQ(bass.size(), 12u);  // a root on each of four beats, three bars
    const uint64_t bars[] = {0, 2, 3};
    for (size_t i = 0; i < bass.size(); ++i) {
        EXPECT_EQ(bass[i].length, 96u);
        EXPECT_EQ(bass[i].start, bars[i / 4] * bar + i % 4 * 96);
        EXPECT_EQ(bass[i].note, i / 4 == 1 ? 29 : 36) << "F1 under the F chord, C2 else";
        EXPECT_EQ(bass[i].velocity, 67) << "three quarters of the melody's";
    }

    const std::vector<MelodyNote> drone = AccompanimentOf(text, Alphabet(Accompaniment::Drone));
    ASSERT_EQ(drone.size(), 2u);
    const uint64_t end = melody.back().start + melody.back().length;
    for (const MelodyNote& note : drone) {
        EXPECT_EQ(note.start, 0u);
        EXPECT_EQ(note.length, end);
    }
    EXPECT_EQ(drone[0].note, 36);
    EXPECT_EQ(drone[1].note, 43);
    EXPECT_EQ(drone[0].velocity, 60) << "two thirds of the melody's";

    // A pattern's meter sets the bass's beats: 3/4 has three.
    NoteOptions waltz = Alphabet(Accompaniment::Bass);
    ASSERT_EQ(ParsePattern("1/4,1/4,1/4", waltz), OptionError::None);
    EXPECT_EQ(AccompanimentOf("abc", waltz).size(), 6u);
}

TEST(HarmonyTest, ChordsInRootPositionBelowAnyRangeButNotInaudiblyLow) {
    for (int low = 0; low <= 116; ++low) {
        NoteOptions options = Alphabet(Accompaniment::Chords);
        options.low = static_cast<uint8_t>(low);
        options.high = static_cast<uint8_t>(low + 11);
        const std::vector<MelodyNote> chords = AccompanimentOf("abcdefgh", options);
        ASSERT_EQ(chords.size() % 3, 0u);
        for (size_t i = 0; i < chords.size(); i += 3) {
            const int root = chords[i].note;
            const int third = chords[i + 1].note - root;
            const int fifth = chords[i + 2].note - root;
            EXPECT_TRUE((third == 4 || third == 3) && (fifth == 7 || (fifth == 6 && third == 3)))
                << low << ": " << root << " +" << third << " +" << fifth;
            EXPECT_GE(root, 40) << low;
            // Below the range wherever E2 leaves room for every root.
            if (low >= 59) {
                EXPECT_LT(chords[i + 2].note, low) << low;
                EXPECT_GE(root, low - 19) << low;
            }
        }
        // The bass: the chord's root an octave lower, four beats a bar.
        options.accompaniment = Accompaniment::Bass;
        const std::vector<MelodyNote> bass = AccompanimentOf("abcdefgh", options);
        ASSERT_EQ(bass.size(), chords.size() / 3 * 4);
        for (size_t i = 0; i < bass.size(); ++i) {
            EXPECT_EQ(bass[i].note, chords[i / 4 * 3].note - 12) << low;
        }
    }
}

TEST(HarmonyTest, OneTrackCarriesBothInTimeOrder) {
    const std::string text = "Hello, world. How the chords follow a walk!";
    for (const Accompaniment kind :
         {Accompaniment::Chords, Accompaniment::Bass, Accompaniment::Drone}) {
        NoteOptions options = MelodyOptions();
        options.accompaniment = kind;
        options.chordProgram = 33;
        options.channel = 9;
        const Track track = ReadTrack(Encode(text, options));
        EXPECT_EQ(track.tracks, 1u);
        // A chord's tones, struck and ended together, repeat their status.
        if (kind != Accompaniment::Bass) {
            EXPECT_GT(track.statusOmitted, 0u);
        }
        ASSERT_FALSE(track.events.empty());
        EXPECT_EQ(track.events[0].status, 0xC8);  // the melody's program, channel 9
        EXPECT_EQ(track.events[1].status, 0xCA);  // the accompaniment's on 11
        EXPECT_EQ(track.events[1].note, 33);
        // Each channel's notes, and on each note's end nothing cut short.
        std::vector<MelodyNote> heard[2];
        bool on[2][128] = {};
        for (const ChannelEvent& event : track.events) {
            const int part = (event.status & 0x0F) == 8 ? 0 : 1;
            if ((event.status & 0xF0) == 0x90) {
                EXPECT_FALSE(on[part][event.note]) << "struck again while sounding";
                on[part][event.note] = true;
                heard[part].push_back({event.at, 0, event.note, event.velocity, 0});
            } else if ((event.status & 0xF0) == 0x80) {
                EXPECT_TRUE(on[part][event.note]);
                on[part][event.note] = false;
                for (auto it = heard[part].rbegin(); it != heard[part].rend(); ++it) {
                    if (it->note == event.note && it->length == 0) {
                        it->length = static_cast<uint32_t>(event.at - it->start);
                        break;
                    }
                }
            }
        }
        const auto same = [](const std::vector<MelodyNote>& got,
                             const std::vector<MelodyNote>& want) {
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].start, want[i].start) << i;
                EXPECT_EQ(got[i].length, want[i].length) << i;
                EXPECT_EQ(got[i].note, want[i].note) << i;
                EXPECT_EQ(got[i].velocity, want[i].velocity) << i;
            }
        };
        same(heard[0], Melody(text, options));
        same(heard[1], AccompanimentOf(text, options));
    }
}

TEST(HarmonyTest, EveryWayToTheFileAgrees) {
    TempDir dir;
    const std::string path = dir.File("chords.mid");
    NoteOptions options = MelodyOptions();
    options.accompaniment = Accompaniment::Bass;
    const std::string text = std::string(3000, 'e') + "!";
    const Bytes encoded = Encode(text, options);
    ASSERT_TRUE(WriteNoteFile(text, path, options).Ok());
    EXPECT_EQ(ReadFileBytes(path), encoded);
}

TEST(HarmonyTest, OptionsRefusedWithTheirWords) {
    const struct {
        const char* name;
        NoteMapping mapping;
        uint8_t accompaniment;
        uint8_t chordProgram;
        OptionError error;
    } cases[] = {
        {"no key: as is", NoteMapping::AsIs, 1, 0, OptionError::Accompaniment},
        {"no key: a range", NoteMapping::Range, 3, 0, OptionError::Accompaniment},
        {"unknown", NoteMapping::Walk, 4, 0, OptionError::Accompaniment},
        {"program", NoteMapping::Walk, 2, 128, OptionError::ChordProgram},
        {"program unused", NoteMapping::Walk, 0, 200, OptionError::None},
        {"letters", NoteMapping::Letters, 1, 127, OptionError::None},
    };
    for (const auto& c : cases) {
        NoteOptions options = MelodyOptions();
        options.mapping = c.mapping;
        options.accompaniment = static_cast<Accompaniment>(c.accompaniment);
        options.chordProgram = c.chordProgram;
        EXPECT_EQ(FindOptionError(options), c.error) << c.name;
    }
    NoteOptions options;
    options.accompaniment = Accompaniment::Chords;
    EXPECT_STREQ(CheckOptions(options),
                 "the accompaniment is unknown, or has no key: chords, a bass or a drone need "
                 "the walk, a scale or letters as notes");
}

TEST(HarmonyTest, TheAccompanimentTakesTheNextChannelButPercussion) {
    const int cases[][2] = {{1, 2}, {8, 9}, {9, 11}, {10, 11}, {15, 16}, {16, 1}};
    for (const auto& c : cases) {
        NoteOptions options = MelodyOptions();
        options.channel = static_cast<uint8_t>(c[0]);
        EXPECT_EQ(AccompanimentChannel(options), c[1]) << c[0];
    }
}

}  // namespace
}  // namespace tarnwick::test
