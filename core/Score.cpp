// SPDX-License-Identifier: MIT
// The melody as a MusicXML 4.0 partwise score: the entries of tarnwick.hpp
// (EncodeScore, ScoreSize, WriteScore, WriteScoreTo) over the same stream as
// the MIDI file, each element put into the stream's buffer at once, nothing
// from the heap.
//
// The melody comes from PlayMelody one note at a time, as the MIDI writer
// takes it; each note and each silence is cut at the bar lines and, within a
// bar, into note values that notation shows (ScoreValues::Next), tied where
// a note needs more than one. The piece's length is worked out first, so
// that a piece of too many measures is refused before anything is written.
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/Entries.h"
#include "core/GeneralMIDI.h"
#include "core/Harmony.h"
#include "core/Melody.h"
#include "core/NoteMapping.h"
#include "core/Score.h"
#include "platform/FileStream.h"
#include "platform/Windows1252.h"
#include "tarnwick/tarnwick.hpp"

namespace tarnwick {

namespace {

// The most one element (a note with its lyric, the opening of the first
// measure) puts into the stream: MakeRoom asks for this much before each.
constexpr size_t elementRoom = 2048;

// UTF-8 of each byte of the code page, as the conversion reads it the other
// way: the five bytes it leaves unassigned, like the C0 and C1 controls,
// have no character here (length 0), so a score never holds a control.
struct CodePageUTF8 {
    char bytes[256][3];
    uint8_t length[256];

    constexpr CodePageUTF8() : bytes(), length() {
        char16_t units[256] = {};
        for (int b = 0x20; b < 0x7F; ++b) {
            units[b] = static_cast<char16_t>(b);
        }
        for (int b = 0xA0; b < 0x100; ++b) {
            units[b] = static_cast<char16_t>(b);
        }
        for (size_t slot = 0; slot < 128; ++slot) {
            if (windows1252::highTable.units[slot] != 0) {
                units[windows1252::highTable.bytes[slot]] = windows1252::highTable.units[slot];
            }
        }
        for (int b = 0; b < 256; ++b) {
            const char16_t u = units[b];
            if (u == 0) {
                length[b] = 0;
            } else if (u < 0x80) {
                bytes[b][0] = static_cast<char>(u);
                length[b] = 1;
            } else if (u < 0x800) {
                bytes[b][0] = static_cast<char>(0xC0 | (u >> 6));
                bytes[b][1] = static_cast<char>(0x80 | (u & 0x3F));
                length[b] = 2;
            } else {
                bytes[b][0] = static_cast<char>(0xE0 | (u >> 12));
                bytes[b][1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                bytes[b][2] = static_cast<char>(0x80 | (u & 0x3F));
                length[b] = 3;
            }
        }
    }
};
inline constexpr CodePageUTF8 codePageUTF8;

// Puts text at a cursor in the stream's buffer, which has room for it.
struct Out {
    char* at;

    template <size_t size>
    void Text(const char (&text)[size]) {
        std::memcpy(at, text, size - 1);
        at += size - 1;
    }
    void Text(const char* text, size_t size) {
        std::memcpy(at, text, size);
        at += size;
    }
    void Char(char c) { *at++ = c; }
    void Number(uint64_t value) {
        char digits[20];
        size_t count = 0;
        do {
            digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        Text(digits + sizeof digits - count, count);
    }
    void SignedNumber(int value) {
        if (value < 0) {
            Char('-');
        }
        Number(static_cast<uint64_t>(value < 0 ? -value : value));
    }
    // A code page byte as XML character data: escaped, controls left out.
    void Escaped(uint8_t byte) {
        switch (byte) {
            case '&':
                Text("&amp;");
                return;
            case '<':
                Text("&lt;");
                return;
            case '>':
                Text("&gt;");
                return;
            default:
                Text(codePageUTF8.bytes[byte], codePageUTF8.length[byte]);
        }
    }
};

// The bytes that end a word for the lyrics' syllables: spaces, line breaks,
// the pauses and the phrases' ends.
bool EndsWord(uint8_t byte) {
    const ByteKind kind = InfoFor(byte).kind;
    return kind == ByteKind::Space || kind == ByteKind::LineBreak || kind == ByteKind::Pause ||
           kind == ByteKind::Stop;
}

// The title: the text's first line, from its first character that shows,
// without controls, cut at a space after at most maxTitleCharacters (or
// within a word when it has no space late enough) with an ellipsis.
struct Title {
    size_t begin = 0;
    size_t end = 0;
    bool cut = false;
};

Title FindTitle(const char* text, size_t length) {
    Title title;
    size_t at = 0;
    while (at < length && (codePageUTF8.length[static_cast<uint8_t>(text[at])] == 0 ||
                           InfoFor(static_cast<uint8_t>(text[at])).kind == ByteKind::Space)) {
        ++at;
    }
    title.begin = at;
    size_t shown = 0;
    size_t lastSpace = 0;
    for (; at < length && text[at] != '\n' && text[at] != '\r'; ++at) {
        const uint8_t byte = static_cast<uint8_t>(text[at]);
        if (codePageUTF8.length[byte] == 0) {
            continue;
        }
        if (shown == maxTitleCharacters) {
            title.cut = true;
            break;
        }
        if (InfoFor(byte).kind == ByteKind::Space) {
            lastSpace = at;
        }
        ++shown;
    }
    if (title.cut && lastSpace > title.begin && lastSpace - title.begin >= maxTitleCharacters / 2) {
        at = lastSpace;
    }
    // No spaces at its end.
    while (at > title.begin &&
           InfoFor(static_cast<uint8_t>(text[at - 1])).kind == ByteKind::Space) {
        --at;
    }
    title.end = at;
    return title;
}

// A piece's look: its type (0 a whole note, 1 a half ... 10 a 1024th),
// a dot, or a triplet's 3 in the time of 2.
enum class Look : uint8_t { Plain, Dotted, Triplet };

constexpr const char* typeNames[] = {"whole", "half",  "quarter", "eighth", "16th",  "32nd",
                                     "64th",  "128th", "256th",   "512th",  "1024th"};
constexpr int typeCount = sizeof typeNames / sizeof typeNames[0];
// Plain and dotted values from the whole note to the 128th; triplets from
// the half's to the 64th's.
constexpr int shortestPlain = 7;
constexpr int shortestTriplet = 6;

}  // namespace

ScoreValues::ScoreValues(uint16_t division, bool triplets) {
    const uint64_t whole = uint64_t{division} * 4;
    for (int k = 0; k <= shortestPlain; ++k) {
        plain[k] = whole % (uint64_t{1} << k) == 0 ? whole >> k : 0;
    }
    for (int k = 0; k < shortestPlain; ++k) {
        dotted[k] = plain[k] != 0 && plain[k + 1] != 0 ? plain[k] + plain[k + 1] : 0;
    }
    dotted[shortestPlain] = 0;
    for (int k = 0; k <= shortestPlain; ++k) {
        triplet[k] =
            triplets && k >= 1 && k <= shortestTriplet && (2 * whole) % (uint64_t{3} << k) == 0
                ? 2 * whole / (uint64_t{3} << k)
                : 0;
    }
}

ScoreValue ScoreValues::Single(uint64_t ticks) const {
    for (int k = 0; k <= shortestPlain; ++k) {
        if (plain[k] == ticks) {
            return {ticks, static_cast<uint8_t>(k), false, false};
        }
        if (dotted[k] == ticks) {
            return {ticks, static_cast<uint8_t>(k), true, false};
        }
    }
    for (int k = 0; k <= shortestPlain; ++k) {
        if (triplet[k] == ticks) {
            return {ticks, static_cast<uint8_t>(k), false, true};
        }
    }
    return {0, 0, false, false};
}

ScoreValue ScoreValues::Nearest(uint64_t ticks) const {
    // The type whose plain length is nearest on a scale of halvings: the
    // whole note's length over the ticks, rounded to a power of two.
    const uint64_t whole = plain[0] != 0 ? plain[0] : 4;
    int k = 0;
    while (k + 1 < typeCount && (ticks << (k + 1)) * 3 <= whole * 4) {
        ++k;
    }
    return {ticks, static_cast<uint8_t>(k), false, false};
}

uint64_t ScoreValues::Grid() const {
    for (int k = shortestPlain; k >= 0; --k) {
        if (plain[k] != 0) {
            return plain[k];
        }
    }
    return 1;
}

ScoreValue ScoreValues::Next(uint64_t position, uint64_t ticks) const {
    if (position % Grid() == 0) {
        // One value that fills it all.
        const ScoreValue single = Single(ticks);
        if (single.ticks != 0) {
            return single;
        }
        // The longest plain value that starts here on its own beat.
        for (int k = 0; k <= shortestPlain; ++k) {
            if (plain[k] != 0 && plain[k] <= ticks && position % plain[k] == 0) {
                return {plain[k], static_cast<uint8_t>(k), false, false};
            }
        }
    } else {
        // Within a triplet group: the coarsest triplet on whose beat it
        // stands says where its group of three ends; the longest triplet
        // value up to there.
        for (int k = 1; k <= shortestTriplet; ++k) {
            if (triplet[k] == 0 || position % triplet[k] != 0) {
                continue;
            }
            const uint64_t group = 3 * triplet[k];
            const uint64_t toEnd = group - position % group;
            const uint64_t limit = ticks < toEnd ? ticks : toEnd;
            for (int j = 1; j <= shortestTriplet; ++j) {
                if (triplet[j] != 0 && triplet[j] <= limit) {
                    return {triplet[j], static_cast<uint8_t>(j), false, true};
                }
            }
            break;
        }
    }
    // Off every beat that fits: one value up to the coarsest beat it
    // reaches.
    uint64_t finest = 0;
    for (int k = 0; k <= shortestPlain; ++k) {
        if (plain[k] == 0) {
            continue;
        }
        const uint64_t gap = plain[k] - position % plain[k];
        if (gap <= ticks) {
            const ScoreValue reach = Single(gap);
            if (reach.ticks != 0) {
                return reach;
            }
        }
        finest = gap;
    }
    // No value shows what is left before the finest beat: its exact
    // duration as the nearest type.
    const uint64_t left = finest != 0 && finest < ticks ? finest : ticks;
    return Nearest(left);
}

namespace {

constexpr char letterNames[] = "CDEFGAB";
constexpr uint8_t letterClasses[7] = {0, 2, 4, 5, 7, 9, 11};

}  // namespace

KeySpelling::KeySpelling(int fifths, Accidentals accidentals) {
    // The signature's alteration of each letter: sharps in the order F C G
    // D A E B, flats in the order B E A D G C F.
    constexpr uint8_t sharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};
    for (int i = 0; i < 7; ++i) {
        signature[i] = 0;
    }
    for (int i = 0; i < fifths && i < 7; ++i) {
        signature[sharpOrder[i]] = 1;
    }
    for (int i = 0; i < -fifths && i < 7; ++i) {
        signature[sharpOrder[6 - i]] = -1;
    }
    // Outside the key: sharps in a sharp key, flats in a flat key; in C as
    // the accidentals say, usually C#, Eb, F#, Ab and Bb.
    constexpr int8_t sharpsAlter[12] = {0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0};
    constexpr int8_t flatsAlter[12] = {0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1, 0};
    constexpr int8_t usualAlter[12] = {0, 1, 0, -1, 0, 0, 1, 0, -1, 0, -1, 0};
    const int8_t* chromatic = fifths > 0                           ? sharpsAlter
                              : fifths < 0                         ? flatsAlter
                              : accidentals == Accidentals::Sharps ? sharpsAlter
                              : accidentals == Accidentals::Flats  ? flatsAlter
                                                                   : usualAlter;
    for (int pc = 0; pc < 12; ++pc) {
        const int alter = chromatic[pc];
        const int natural = (pc - alter + 12) % 12;
        int letter = 0;
        while (letterClasses[letter] != natural) {
            ++letter;
        }
        spelt[pc] = SpeltNote{static_cast<uint8_t>(letter), static_cast<int8_t>(alter)};
    }
    // The key's own notes as its signature spells them (E# in F sharp
    // major, Cb in G flat major).
    for (int letter = 0; letter < 7; ++letter) {
        const int pc = (letterClasses[letter] + signature[letter] + 12) % 12;
        spelt[pc] = SpeltNote{static_cast<uint8_t>(letter), signature[letter]};
    }
}

char KeySpelling::Step(uint8_t note) const { return letterNames[spelt[note % 12].letter]; }

namespace {

// The accidental's name for an alteration, as MusicXML has it.
const char* AccidentalName(int alter) {
    switch (alter) {
        case 1:
            return "sharp";
        case -1:
            return "flat";
        case 2:
            return "double-sharp";
        case -2:
            return "flat-flat";
        default:
            return "natural";
    }
}

constexpr size_t maxChordTones = 3;

// One piece of a note or a rest as it is written.
struct Piece {
    bool active = false;
    bool rest = false;
    bool wholeBar = false;  // a measure rest
    // The notes struck together: the melody's one, a chord's three.
    uint8_t notes[maxChordTones] = {};
    uint8_t noteCount = 0;
    ScoreValue value;
    bool tieStart = false;
    bool tieStop = false;
    bool tupletStart = false;
    bool tupletStop = false;
    // The lyric: the note text's bytes from `lyricBegin` to `lyricEnd`, and
    // its syllable (0 none, 1 single, 2 begin, 3 middle, 4 end).
    uint8_t syllabic = 0;
    uint16_t lyricBegin = 0;
    uint16_t lyricEnd = 0;
};

// The ties to the piece before and the next, as sound (<tie>) or as
// notation (<tied>): the stop first.
template <size_t stopSize, size_t startSize>
void PutTies(Out& out, const Piece& piece, const char (&stop)[stopSize],
             const char (&start)[startSize]) {
    if (piece.tieStop) {
        out.Text(stop);
    }
    if (piece.tieStart) {
        out.Text(start);
    }
}

constexpr const char* syllabicNames[] = {"", "single", "begin", "middle", "end"};

class ScoreWriter {
public:
    // The melody's part, or with `accompaniment` the accompaniment's.
    ScoreWriter(FileStream& file, const NoteOptions& options, const char* text, size_t length,
                bool accompaniment)
        : file(file),
          options(options),
          text(text),
          length(length),
          accompaniment(accompaniment),
          meter(MeterFor(options)),
          key(HasKey(options) ? KeySignatureFor(options) : KeySignature{0, false}),
          spelling(key.sharps, options.accidentals),
          values(options.division, UsesTriplets(options)),
          harmony(options),
          grid(values.Grid()) {}

    // Everything before the parts: the titles and the list of parts.
    static void Head(FileStream& file, const NoteOptions& options, const char* text, size_t length);
    // And after them.
    static void Tail(FileStream& file) {
        Out out = Start(file);
        out.Text("</score-partwise>\n");
        Finish(file, out);
    }
    void Begin();
    void Rest(uint64_t ticks);
    void Note(const MelodyStep& step);
    // `count` notes struck together from `start` ticks on, the melody's with
    // its step for the lyric.
    void Sound(uint64_t start, uint64_t ticks, const uint8_t* notes, size_t count,
               const MelodyStep* step);
    // The chord symbol of `degree` at the bar line `start`, above the melody.
    void Chord(uint64_t start, int degree);
    // Fills the part to at least `measures` measures and ends it.
    void End(uint64_t measures);
    uint64_t Measures() const { return measure; }

private:
    static bool UsesTriplets(const NoteOptions& options);
    static Out Start(FileStream& file) {
        file.MakeRoom(elementRoom);
        return Out{reinterpret_cast<char*>(file.Position())};
    }
    static void Finish(FileStream& file, const Out& out) {
        file.Advance(static_cast<size_t>(out.at - reinterpret_cast<char*>(file.Position())));
    }
    Out Start() { return Start(file); }
    void Finish(const Out& out) { Finish(file, out); }
    void OpenMeasure();
    // The ticks left in the measure open, a new one opened when none is or
    // the last is full.
    uint64_t RoomInBar();
    void CloseMeasure(bool last);
    void Add(Piece piece);
    void Flush();
    void Write(const Piece& piece);
    void PutValue(Out& out, const Piece& piece, int natural, int alter);
    void PutLyric(Out& out, const Piece& piece);

    FileStream& file;
    const NoteOptions& options;
    const char* text;
    size_t length;
    bool accompaniment;
    Meter meter;
    KeySignature key;
    KeySpelling spelling;
    ScoreValues values;
    Harmony harmony;  // the chord symbols' triads

    uint64_t at = 0;       // the ticks written
    uint64_t measure = 0;  // the number of the measure open, 0 before the first
    uint64_t inBar = 0;    // ticks into it
    bool barFull = false;  // it is full, to be closed by what comes next
    Piece pending;         // written once the next piece says how its tuplet ends
    bool tupletOpen = false;
    uint64_t grid;                   // the shortest plain value: triplets lie off its beats
    bool wordEnded = true;           // the last note ended a word
    uint8_t syllable = 0;            // the note's, while its pieces are added
    int8_t alters[128];              // each natural note's alteration so far in the measure
    uint64_t chordBar = UINT64_MAX;  // the bar of the last chord symbol
};

bool ScoreWriter::UsesTriplets(const NoteOptions& options) {
    if (options.rhythm == Rhythm::Pattern) {
        for (size_t i = 0; i < options.patternLength; ++i) {
            if (options.pattern[i].denominator % 3 == 0) {
                return true;
            }
        }
    }
    // Notes of a triplet's length, as -d 32 at 96 ticks a quarter.
    const ScoreValues binary(options.division, false);
    const ScoreValues triplets(options.division, true);
    return binary.Single(options.duration).ticks == 0 &&
           triplets.Single(options.duration).ticks != 0;
}

// A part's entry in the list: its instrument and where it plays.
void PutScorePart(Out& out, char id, uint8_t program, uint8_t channel) {
    const std::string_view instrument = ProgramName(program);
    out.Text("<score-part id=\"P");
    out.Char(id);
    out.Text("\"><part-name>");
    for (char c : instrument) {
        out.Escaped(static_cast<uint8_t>(c));
    }
    out.Text("</part-name><score-instrument id=\"P");
    out.Char(id);
    out.Text("-I1\"><instrument-name>");
    for (char c : instrument) {
        out.Escaped(static_cast<uint8_t>(c));
    }
    out.Text("</instrument-name></score-instrument><midi-instrument id=\"P");
    out.Char(id);
    out.Text("-I1\"><midi-channel>");
    out.Number(channel);
    out.Text("</midi-channel><midi-program>");
    out.Number(program + 1u);
    out.Text("</midi-program></midi-instrument></score-part>\n");
}

void ScoreWriter::Head(FileStream& file, const NoteOptions& options, const char* text,
                       size_t length) {
    Out out = Start(file);
    out.Text(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
        "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
        "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
        "<score-partwise version=\"4.0\">\n");
    const Title title = FindTitle(text, length);
    if (title.end > title.begin) {
        const auto putTitle = [&]() {
            for (size_t i = title.begin; i < title.end; ++i) {
                out.Escaped(static_cast<uint8_t>(text[i]));
            }
            if (title.cut) {
                out.Text("\xE2\x80\xA6");  // an ellipsis
            }
        };
        out.Text("<work><work-title>");
        putTitle();
        out.Text("</work-title></work>\n<movement-title>");
        putTitle();
        out.Text("</movement-title>\n");
    }
    out.Text("<identification><encoding><software>Tarnwick ");
    out.Text(versionString, std::strlen(versionString));
    out.Text("</software></encoding></identification>\n<part-list>\n");
    PutScorePart(out, '1', options.program, options.channel);
    // The accompaniment as a part of its own: its instrument and channel are
    // the MIDI file's, which a second staff of the melody's part could not
    // have, and each part is written whole, one after the other.
    if (options.accompaniment != Accompaniment::None) {
        PutScorePart(out, '2', AccompanimentProgram(options), AccompanimentChannel(options));
    }
    out.Text("</part-list>\n");
    Finish(file, out);
}

void ScoreWriter::Begin() {
    Out out = Start();
    if (accompaniment) {
        out.Text("<part id=\"P2\">\n");
    } else {
        out.Text("<part id=\"P1\">\n");
    }
    Finish(out);
}

void ScoreWriter::OpenMeasure() {
    ++measure;
    inBar = 0;
    barFull = false;
    for (int note = 0; note < 128; ++note) {
        alters[note] = spelling.signature[spelling.spelt[note % 12].letter];
    }
    Out out = Start();
    out.Text("<measure number=\"");
    out.Number(measure);
    out.Text("\">\n");
    if (measure == 1) {
        out.Text("<attributes><divisions>");
        out.Number(options.division);
        out.Text("</divisions>");
        if (HasKey(options)) {
            out.Text("<key><fifths>");
            out.SignedNumber(key.sharps);
            out.Text("</fifths><mode>");
            if (key.minor) {
                out.Text("minor");
            } else {
                out.Text("major");
            }
            out.Text("</mode></key>");
        }
        out.Text("<time><beats>");
        out.Number(meter.numerator);
        out.Text("</beats><beat-type>");
        out.Number(meter.denominator);
        out.Text("</beat-type></time>");
        // The accompaniment lies below the melody's range; below G3 at the
        // range's middle the melody reads best in the bass clef too.
        const bool low =
            accompaniment || ((HasKey(options) || options.mapping == NoteMapping::Range)
                                  ? (options.low + options.high) / 2 < 55
                                  : false);
        if (low) {
            out.Text("<clef><sign>F</sign><line>4</line></clef>");
        } else {
            out.Text("<clef><sign>G</sign><line>2</line></clef>");
        }
        out.Text("</attributes>\n");
    }
    if (measure == 1 && !accompaniment) {
        out.Text(
            "<direction placement=\"above\"><direction-type><metronome>"
            "<beat-unit>quarter</beat-unit><per-minute>");
        out.Number(options.tempo);
        out.Text("</per-minute></metronome></direction-type><sound tempo=\"");
        out.Number(options.tempo);
        out.Text("\"/></direction>\n");
    }
    Finish(out);
}

void ScoreWriter::CloseMeasure(bool last) {
    Flush();
    Out out = Start();
    if (last) {
        out.Text("<barline location=\"right\"><bar-style>light-heavy</bar-style></barline>\n");
    }
    out.Text("</measure>\n");
    Finish(out);
}

void ScoreWriter::PutLyric(Out& out, const Piece& piece) {
    // As the MIDI file's lyric: the note's byte and what follows it up to
    // the next note, at most 32 bytes, without controls; here without the
    // spaces at its end too, which the syllables say.
    constexpr size_t longestLyric = 32;
    size_t shownEnd = piece.lyricBegin;
    for (size_t i = piece.lyricBegin; i < piece.lyricEnd && i < piece.lyricBegin + longestLyric;
         ++i) {
        const uint8_t byte = static_cast<uint8_t>(text[i]);
        if (codePageUTF8.length[byte] != 0 && InfoFor(byte).kind != ByteKind::Space) {
            shownEnd = i + 1;
        }
    }
    out.Text("<lyric number=\"1\"><syllabic>");
    const char* syllabic = syllabicNames[piece.syllabic];
    out.Text(syllabic, std::strlen(syllabic));
    out.Text("</syllabic><text>");
    for (size_t i = piece.lyricBegin; i < shownEnd; ++i) {
        out.Escaped(static_cast<uint8_t>(text[i]));
    }
    out.Text("</text></lyric>");
}

void ScoreWriter::Write(const Piece& piece) {
    Out out = Start();
    if (piece.rest) {
        out.Text("<note>");
        if (piece.wholeBar) {
            out.Text("<rest measure=\"yes\"/>");
        } else {
            out.Text("<rest/>");
        }
        PutValue(out, piece, 0, 0);
        Finish(out);
        return;
    }
    for (size_t tone = 0; tone < piece.noteCount; ++tone) {
        const uint8_t note = piece.notes[tone];
        const SpeltNote spelt = spelling.spelt[note % 12];
        const int alter = spelt.alter;
        out.Text("<note>");
        if (tone > 0) {
            out.Text("<chord/>");
        }
        out.Text("<pitch><step>");
        out.Char(letterNames[spelt.letter]);
        out.Text("</step>");
        if (alter != 0) {
            out.Text("<alter>");
            out.SignedNumber(alter);
            out.Text("</alter>");
        }
        // The octave of the letter's natural note: B#3 sounds as C4.
        const int natural = note - alter;
        out.Text("<octave>");
        out.SignedNumber(natural / 12 - 1);
        out.Text("</octave></pitch>");
        PutValue(out, piece, natural, alter);
    }
    Finish(out);
}

// A note's or a rest's duration and how it is shown, after its pitch:
// ties, type, dot, accidental, triplet, notations and lyric.
void ScoreWriter::PutValue(Out& out, const Piece& piece, int natural, int alter) {
    out.Text("<duration>");
    out.Number(piece.value.ticks);
    out.Text("</duration>");
    PutTies(out, piece, "<tie type=\"stop\"/>", "<tie type=\"start\"/>");
    out.Text("<voice>1</voice>");
    if (!piece.wholeBar) {
        out.Text("<type>");
        const char* type = typeNames[piece.value.type];
        out.Text(type, std::strlen(type));
        out.Text("</type>");
        if (piece.value.dotted) {
            out.Text("<dot/>");
        }
    }
    // An accidental where the measure so far has another alteration; none
    // on a note tied over, whose first piece showed it.
    if (!piece.rest && !piece.tieStop && natural >= 0 && natural < 128 &&
        alters[natural] != alter) {
        out.Text("<accidental>");
        const char* name = AccidentalName(alter);
        out.Text(name, std::strlen(name));
        out.Text("</accidental>");
        alters[natural] = static_cast<int8_t>(alter);
    }
    if (piece.value.triplet) {
        out.Text(
            "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"
            "</time-modification>");
    }
    if (piece.tieStart || piece.tieStop || piece.tupletStart || piece.tupletStop) {
        out.Text("<notations>");
        PutTies(out, piece, "<tied type=\"stop\"/>", "<tied type=\"start\"/>");
        if (piece.tupletStart) {
            out.Text("<tuplet type=\"start\" bracket=\"yes\"/>");
        }
        if (piece.tupletStop) {
            out.Text("<tuplet type=\"stop\"/>");
        }
        out.Text("</notations>");
    }
    if (piece.syllabic != 0) {
        PutLyric(out, piece);
    }
    out.Text("</note>\n");
}

void ScoreWriter::Flush() {
    if (pending.active) {
        if (pending.value.triplet && tupletOpen) {
            // The bar ends, or a piece that is no triplet follows.
            pending.tupletStop = true;
            tupletOpen = false;
        }
        Write(pending);
        pending.active = false;
    }
}

// The piece before is written once this one says whether a triplet group
// ends there.
void ScoreWriter::Add(Piece piece) {
    if (pending.active) {
        if (!piece.value.triplet) {
            Flush();
        } else {
            Write(pending);
            pending.active = false;
        }
    }
    inBar += piece.value.ticks;
    at += piece.value.ticks;
    if (piece.value.triplet) {
        // A group of three in the time of two from the beat where the
        // triplets leave the grid of plain values to the one where they
        // come back to it.
        piece.tupletStart = !tupletOpen;
        tupletOpen = inBar % grid != 0;
        piece.tupletStop = !tupletOpen;
    }
    barFull = inBar >= meter.barTicks;
    piece.active = true;
    pending = piece;
}

uint64_t ScoreWriter::RoomInBar() {
    if (barFull) {
        CloseMeasure(false);
        OpenMeasure();
    } else if (measure == 0) {
        OpenMeasure();
    }
    return meter.barTicks - inBar;
}

void ScoreWriter::Rest(uint64_t ticks) {
    while (ticks > 0) {
        const uint64_t room = RoomInBar();
        uint64_t part = ticks < room ? ticks : room;
        ticks -= part;
        if (part == meter.barTicks) {
            Piece piece;
            piece.rest = true;
            piece.wholeBar = true;
            piece.value = {part, 0, false, false};
            Add(piece);
            continue;
        }
        while (part > 0) {
            Piece piece;
            piece.rest = true;
            piece.value = values.Next(inBar, part);
            part -= piece.value.ticks;
            Add(piece);
        }
    }
}

void ScoreWriter::Note(const MelodyStep& step) {
    Sound(at + HeldRest(step.rest), step.length, &step.note, 1, &step);
}

void ScoreWriter::Sound(uint64_t start, uint64_t ticks, const uint8_t* notes, size_t count,
                        const MelodyStep* step) {
    // Notes of one part follow one another; one that began before the last
    // ended keeps only the rest of its time.
    if (start > at) {
        Rest(start - at);
    }
    const uint64_t late = at - (start < at ? start : at);
    ticks = ticks > late ? ticks - late : 0;
    bool first = true;
    syllable = 0;
    if (options.lyrics && step != nullptr && step->source < length) {
        bool endsWord = step->sourceEnd >= length;
        for (size_t i = step->source + 1; i < step->sourceEnd && !endsWord; ++i) {
            endsWord = EndsWord(static_cast<uint8_t>(text[i]));
        }
        syllable = wordEnded ? (endsWord ? 1 : 2) : (endsWord ? 4 : 3);
        wordEnded = endsWord;
    }
    while (ticks > 0) {
        const uint64_t room = RoomInBar();
        const uint64_t part = ticks < room ? ticks : room;
        Piece piece;
        piece.noteCount = static_cast<uint8_t>(count < maxChordTones ? count : maxChordTones);
        std::memcpy(piece.notes, notes, piece.noteCount);
        piece.value = values.Next(inBar, part);
        ticks -= piece.value.ticks;
        piece.tieStop = !first;
        piece.tieStart = ticks > 0;
        if (first && syllable != 0) {
            piece.syllabic = syllable;
            piece.lyricBegin = step->source;
            piece.lyricEnd = step->sourceEnd;
        }
        first = false;
        Add(piece);
    }
}

void ScoreWriter::Chord(uint64_t start, int degree) {
    const uint64_t bar = start / meter.barTicks;
    if (degree < 0 || bar == chordBar) {
        return;
    }
    chordBar = bar;
    if (start > at) {
        Rest(start - at);
    }
    RoomInBar();
    Flush();
    // The root as the key spells it; the kind from the triad's third and fifth.
    const uint8_t* triad = harmony.triads[degree];
    const int third = (triad[1] - triad[0] + 12) % 12;
    const int fifth = (triad[2] - triad[0] + 12) % 12;
    const SpeltNote root = spelling.spelt[triad[0]];
    Out out = Start();
    out.Text("<harmony placement=\"above\"><root><root-step>");
    out.Char(letterNames[root.letter]);
    out.Text("</root-step>");
    if (root.alter != 0) {
        out.Text("<root-alter>");
        out.SignedNumber(root.alter);
        out.Text("</root-alter>");
    }
    out.Text("</root><kind>");
    if (fifth == 6) {
        out.Text("diminished");
    } else if (fifth == 8) {
        out.Text("augmented");
    } else if (third == 3) {
        out.Text("minor");
    } else {
        out.Text("major");
    }
    out.Text("</kind></harmony>\n");
    Finish(out);
}

void ScoreWriter::End(uint64_t measures) {
    if (measure == 0) {
        Rest(meter.barTicks);
    } else if (!barFull) {
        Rest(meter.barTicks - inBar);
    }
    while (measure < measures) {
        Rest(meter.barTicks);
    }
    CloseMeasure(true);
    Out out = Start();
    out.Text("</part>\n");
    Finish(out);
}

bool Connect(FileStream& file, const PathChar* path) { return file.Open(path); }
bool Connect(FileStream& file, BorrowedFile borrowed) { return file.Attach(borrowed); }
bool Connect(FileStream& file, MemoryTarget memory) { return file.Attach(memory); }

// The text and the options, checked and converted; the piece measured, so
// that a piece that makes no score, or too long a score, is refused before
// anything is opened.
StreamStatus Prepare(TextView text, const NoteOptions& options, NoteText& noteText) {
    if (CheckOptions(options) != nullptr) {
        return Failure(StreamError::InvalidOptions, EINVAL);
    }
    const StreamStatus converted = ConvertText(text, noteText);
    if (!converted.Ok()) {
        return converted;
    }
    return FindScoreError(noteText, options);
}

// Out of line, so that the stream's frame is one call's alone.
template <typename Target>
[[gnu::noinline]] StreamStatus Render(Target target, const NoteText& text,
                                      const NoteOptions& options, size_t* size) {
    FileStream file;
    if (Connect(file, target)) {
        ScoreWriter::Head(file, options, text.bytes, text.length);
        ScoreWriter melody(file, options, text.bytes, text.length, false);
        melody.Begin();
        if (options.accompaniment == Accompaniment::None) {
            auto sink = [&melody](const MelodyStep& step) { melody.Note(step); };
            melody.Rest(
                PlayMelodySteps(text.bytes, text.length, options, SinkThrough<MelodyStep>(sink)));
            melody.End(0);
        } else {
            // The melody with the chord symbols, then the accompaniment's
            // part from the piece played again.
            auto sink = [&melody](const PieceNote& note) {
                if (note.melody) {
                    melody.Sound(note.start, note.length, &note.note, 1, note.step);
                } else {
                    melody.Chord(note.start, note.degree);
                }
            };
            melody.Rest(PlayPiece(text.bytes, text.length, options, sink));
            melody.End(0);
            ScoreWriter below(file, options, text.bytes, text.length, true);
            below.Begin();
            // The notes that start together with one length, struck as one.
            struct {
                uint64_t start = 0;
                uint64_t length = 0;
                uint8_t notes[maxChordTones];
                size_t count = 0;
            } struck;
            auto accompany = [&](const PieceNote& note) {
                if (note.melody) {
                    return;
                }
                if (struck.count > 0 &&
                    (note.start != struck.start || note.length != struck.length ||
                     struck.count == maxChordTones)) {
                    below.Sound(struck.start, struck.length, struck.notes, struck.count, nullptr);
                    struck.count = 0;
                }
                struck.start = note.start;
                struck.length = note.length;
                struck.notes[struck.count++] = note.note;
            };
            PlayPiece(text.bytes, text.length, options, accompany);
            if (struck.count > 0) {
                below.Sound(struck.start, struck.length, struck.notes, struck.count, nullptr);
            }
            below.End(melody.Measures());
        }
        ScoreWriter::Tail(file);
        file.Close();
    }
    if (size != nullptr) {
        *size = static_cast<size_t>(file.Tell());
    }
    return file.Status();
}

}  // namespace

StreamStatus FindScoreError(const NoteText& text, const NoteOptions& options) {
    if (!IsMusical(options)) {
        return Failure(StreamError::NotMusical, EINVAL);
    }
    if (ScoreMeasures(text.bytes, text.length, options) > maxScoreMeasures) {
        return Failure(StreamError::ScoreTooLong, EFBIG);
    }
    return StreamStatus();
}

uint64_t ScoreMeasures(const char* text, size_t length, const NoteOptions& options) {
    uint64_t end = 0;
    auto sum = [&end](const MelodyStep& step) { end += HeldRest(step.rest) + step.length; };
    // The melody's loop through a pointer, as the accompaniment plays it: a
    // copy of it for each of the score's passes would outweigh the rest of
    // the score in the WebAssembly module.
    end += PlayMelodySteps(text, length, options, SinkThrough<MelodyStep>(sum));
    const uint64_t bar = MeterFor(options).barTicks;
    return end == 0 ? 1 : (end + bar - 1) / bar;
}

StreamStatus WriteScore(TextView text, TextView fileName, const NoteOptions& options) {
    NoteText noteText;
    StreamStatus status = Prepare(text, options, noteText);
    if (!status.Ok()) {
        return status;
    }
    PathRoom room;
    const PathChar* path = SystemPath(fileName, room, status);
    if (path == nullptr) {
        return status;
    }
    return Render(path, noteText, options, nullptr);
}

StreamStatus WriteScoreTo(NativeFile file, TextView text, const NoteOptions& options) {
    NoteText noteText;
    const StreamStatus status = Prepare(text, options, noteText);
    if (!status.Ok()) {
        return status;
    }
    return Render(BorrowedFile{file}, noteText, options, nullptr);
}

StreamStatus ScoreSize(TextView text, const NoteOptions& options, size_t& size) {
    size = 0;
    NoteText noteText;
    const StreamStatus status = Prepare(text, options, noteText);
    if (!status.Ok()) {
        return status;
    }
    return Render(MemoryTarget{nullptr, SIZE_MAX}, noteText, options, &size);
}

StreamStatus EncodeScore(TextView text, const NoteOptions& options, void* buffer, size_t capacity,
                         size_t& size) {
    size = 0;
    NoteText noteText;
    const StreamStatus status = Prepare(text, options, noteText);
    if (!status.Ok()) {
        return status;
    }
    // A null buffer holds nothing: the stream must not take it for a counter.
    const MemoryTarget memory = {static_cast<uint8_t*>(buffer), buffer != nullptr ? capacity : 0};
    return Render(memory, noteText, options, &size);
}

}  // namespace tarnwick
