// SPDX-License-Identifier: MIT
// Tarnwick for C++: the exported call's job with a result that says whether
// the file was written. Link Tarnwick::core (the static library
// libtarnwick_core.a; pkg-config tarnwick-core); the shared library exports
// only the C call.
//
// The file: a Standard MIDI File of format 0, one track, 96 ticks per
// quarter note and 15 quarter notes a minute, so 24 ticks last one second.
// The text is converted to Windows-1252 (the active ANSI code page on
// Windows); a character the code page lacks is one '?'. Of the converted
// bytes the first maxNoteTextLength play, each byte b a note on channel 1 at
// velocity 127 and `duration` ticks long: note b for b up to 127, b - 127
// above (128 plays 1, 254 plays 127) and 127 for 255; a space is a rest of
// the same length. Rests add up; a delta never exceeds 268435455 ticks, the
// format's limit, however long the rests. The program is `instrument`'s low
// 7 bits (callers pass 0..127).
//
// NoteOptions change all of that but the conversion (see below); at their
// defaults a file is byte for byte the exported call's.
//
// Calls share nothing but the file system: they may run at once on any
// threads, each with its own path. A call allocates nothing from the heap
// and uses at most about 39 KiB of stack, 45 KiB with an accompaniment (36
// KiB for the exported call's own job; on Windows a UTF-8 file name takes 64
// KiB more).
//
// C callers use tarnwick.h, which needs C11 for u"..." literals.
#pragma once

#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 201703L
#error "tarnwick/tarnwick.hpp needs C++17 (-std=c++17); C callers use tarnwick/tarnwick.h"
#endif

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "NativeFile.hpp"
#include "StreamStatus.hpp"
#include "tarnwick/Version.h"

namespace tarnwick {

// The library's version, as the project declares it.
constexpr int versionMajor = TARNWICK_VERSION_MAJOR;
constexpr int versionMinor = TARNWICK_VERSION_MINOR;
constexpr int versionPatch = TARNWICK_VERSION_PATCH;
constexpr int versionTweak = TARNWICK_VERSION_TWEAK;
constexpr const char* versionString = TARNWICK_VERSION_STRING;

// The note text holds at most this many bytes before its terminator; the
// rest of a longer text is not played.
constexpr size_t maxNoteTextLength = 1999;
// The longest note or rest, in ticks: the format's largest delta time.
constexpr uint32_t maxDuration = 268435455;

// A text or a file name as a host has it: NUL-terminated UTF-16 (null is
// empty text, or no file name), UTF-8 of a given length (it ends early at a
// NUL, as a C string would; a file name with a NUL in it is refused), or a
// NoteText converted before. The view holds a pointer, not the text.
struct NoteText;
class TextView {
public:
    enum class Form : uint8_t { UTF16, UTF8, Note };

    TextView(const char16_t* utf16) : form(Form::UTF16), wide(utf16) {}
    TextView(std::string_view utf8) : form(Form::UTF8), narrow(utf8) {}
    TextView(const char* utf8)
        : form(Form::UTF8),
          narrow(utf8 != nullptr ? std::string_view(utf8) : std::string_view()),
          null(utf8 == nullptr) {}
    TextView(const std::string& utf8) : form(Form::UTF8), narrow(utf8) {}
    TextView(const NoteText& converted) : form(Form::Note), note(&converted) {}

    Form form;
    const char16_t* wide = nullptr;
    std::string_view narrow;
    const NoteText* note = nullptr;
    bool null = false;  // a null UTF-8 pointer
};

// A text in the code page, as it plays: `bytes` holds its first `length`
// bytes (at most maxNoteTextLength) and a NUL; `characters` is how many
// characters the whole text has, each one byte in the code page, so more
// than `length` when the text is too long to play whole.
struct NoteText {
    size_t length = 0;
    size_t characters = 0;
    char bytes[maxNoteTextLength + 1];  // left as it is until a conversion fills it
};

// Converts `text` to the code page, as every call below does: a character
// the code page lacks is one '?'. Fails as InvalidText, with the offset,
// when UTF-8 is not valid.
StreamStatus ConvertText(TextView text, NoteText& out);

// How the bytes of a text become notes. A space is a rest (but in Words
// and Pattern rhythms).
enum class NoteMapping : uint8_t {
    // The exported call's rule (above): note b for b up to 127, b - 127 for
    // 128..254, 127 for 255.
    AsIs,
    // That note moved by whole octaves into low..high, so that it keeps its
    // pitch class: up while below `low`, down while above `high`.
    Range,
    // The notes of `scale` in `key` from low to high, lowest first: 'a' (and
    // 'A') plays the first, each next byte the next one up, wrapping round
    // after the last (byte b plays number (b - 97) mod their count), so that
    // "abc" climbs the scale and every text stays in the key and the range.
    Scale,
    // Letter names as notes, the musical cryptograms' rule (`cipher`), each
    // at the octave of the range nearest the note before, so that a motif
    // moves by its smallest intervals; the first nearest the range's middle.
    // Other bytes are no notes.
    Letters,
    // A singable line over `scale` in `key`: each note moves from the one
    // before by the scale steps walkMoves gives for its byte's low three
    // bits (a capital as its small letter), turning back at the range's
    // ends; the line starts from the key's note nearest the range's middle.
    Walk,
};

// The moves of the walk, in scale steps, by a note byte's low three bits,
// small letters as they are and capitals as their small letter: 'a', 'i',
// 'q', 'y' (001) go one step up, 'b', 'j', 'r', 'z' (010) two down. Never
// more than two steps, a fourth in the pentatonic scales; on English prose
// a step of 2.5 semitones on average in C major pentatonic.
constexpr int8_t walkMoves[8] = {+2, +1, -2, 0, -1, +1, -1, -1};

// Letter names of the Letters mapping: case folded; accented letters of the
// code page as their base letter (\xE4 as a, \xDF as s).
enum class Cipher : uint8_t {
    // A C D E F G as themselves, B the B flat, H the B natural, S the E flat
    // (Es); the other letters as the French cipher has them.
    German,
    // The alphabet in rows of seven under A B C D E F G: H to N, O to U and
    // V to Z as A to G again, B the B natural.
    French,
};

struct CipherInfo {
    Cipher cipher;
    const char* name;  // as the tool takes it: "german"
};

// As the scales' table below: the rows, each at its Cipher's index.
extern const size_t cipherCount;
const CipherInfo* CipherAt(size_t index);
std::optional<Cipher> FindCipher(std::string_view name);

// How long each note and rest lasts.
enum class Rhythm : uint8_t {
    // Every note, space and line break `duration` ticks, as the exported
    // call.
    Even,
    // Notes `duration` ticks, a word's last note twice as long; a space is
    // no time, each ',' ';' ':' a rest of one beat; '.' '!' '?', a line
    // break and the text's end close a phrase: its last note held to the
    // bar line at or after its end, and a rest of one beat after it. Before
    // the first note and after the last nothing rests.
    Words,
    // The notes take the values of `pattern` in turn, as a cycle; the
    // punctuation as in Words.
    Pattern,
};

struct RhythmInfo {
    Rhythm rhythm;
    const char* name;  // "even", "words"; a pattern is written as its values
};

extern const size_t rhythmCount;
const RhythmInfo* RhythmAt(size_t index);
std::optional<Rhythm> FindRhythm(std::string_view name);

// A note value as a fraction of a whole note: {1, 8} an eighth, {3, 16} a
// dotted eighth, {1, 12} an eighth of a triplet, {3, 2} a dotted whole.
// Numerators 1 and 3; denominators 1 to 64, powers of two, and for 1 also
// 3, 6, 12, 24 and 48.
struct NoteValue {
    uint8_t numerator = 0;
    uint8_t denominator = 0;
};
constexpr size_t maxPatternLength = 16;

// How a key signature is spelt where a key could be written either way:
// Usual as musicians mostly write it (F sharp major with six sharps, D flat
// major with five flats), or with sharps or flats as the key was named
// ("F#", "Gb"), unless that would take more than seven.
enum class Accidentals : uint8_t { Usual, Sharps, Flats };

// The dynamics of the musical modes, around `velocity`: the first note of
// each bar and a capital letter each this much louder, the last note of a
// phrase and the ending this much softer, summed and then held to 1..127.
constexpr uint8_t accentVelocity = 16;
constexpr uint8_t phraseEndSoftening = 24;

// The scales, each the index of its row in the library's table: ScaleAt
// below gives its name and its steps.
enum class ScaleName : uint8_t { Major, Minor, MajorPentatonic, MinorPentatonic, Blues, Chromatic };

// As a key signature (FF 59) says it: a minor key is written with the
// sharps or flats of the major key three semitones up.
enum class Tonality : uint8_t { Major, Minor };

// What plays beside a melody with a key, on the channel after the melody's
// (AccompanimentChannel), below its range where there is room. Each bar in
// which a melody note starts has one chord: the triad of the key's
// seven-note scale (the major scale for the major scales and the chromatic
// one, the natural minor for the others) that holds the most of the notes
// starting in the bar, ties going to I, then V, then IV, vi, ii, iii and
// vii; the ending's bar is always I.
enum class Accompaniment : uint8_t {
    None,
    // The triad in root position, struck at the bar line and held the bar:
    // its root the highest below `low` that leaves room for the fifth, but
    // not below E2 (F2 to E3 under the range C4-C6). On String Ensemble 1 at
    // half the velocity.
    Chords,
    // The chord's root an octave lower, not below E1, on each beat of the
    // bar. On Acoustic Bass at three quarters of the velocity.
    Bass,
    // The key's note and its fifth in the bass's octave, held from the
    // first bar line to the end (at most maxDuration ticks). On String
    // Ensemble 1 at two thirds of the velocity.
    Drone,
};

// `chordProgram` for the accompaniment's own program, as above.
constexpr uint8_t accompanimentsProgram = 0xFF;

struct ScaleInfo {
    ScaleName scale;
    const char* name;  // as the tool takes it: "major-pentatonic"
    // Bit s set: the note s semitones above the key's note is in the scale.
    uint16_t steps;
    Tonality tonality;
};

// How many rows the table has; a ScaleName at or past it is unknown.
extern const size_t scaleCount;

// The table's row `index`, or null at or past scaleCount, so that counting
// up from 0 until null finds every scale (as libsamplerate's src_get_name).
const ScaleInfo* ScaleAt(size_t index);

// The scale the table names `name`, exactly; nothing for any other name.
std::optional<ScaleName> FindScale(std::string_view name);

// The options. At their defaults a file is the exported call's. A musical
// mode is a Scale, Letters or Walk mapping or a rhythm other than Even: there
// control characters and punctuation are never notes, the bars are accented
// and a phrase's last note is softer, the time signature is the rhythm's and
// the piece ends at a bar line; with a key (Scale, Letters, Walk) a key
// signature is written and the piece ends on the key's note, held a bar. No
// rest is longer than maxDuration, nor is any note.
struct NoteOptions {
    uint32_t duration = 6;   // ticks of every note and rest; above maxDuration as that
    uint8_t program = 0;     // General MIDI program, 0..127
    uint8_t velocity = 127;  // 1..127
    uint8_t channel = 1;     // 1..16; 10 is General MIDI percussion
    uint32_t tempo =
        15;  // quarter notes a minute, 1..60000000 (below 4 as 3.58, the slowest the file holds)
    uint16_t division = 96;  // ticks per quarter note, 1..32767
    NoteMapping mapping = NoteMapping::AsIs;
    // For Range, Scale, Letters and Walk: notes 0..127, `high` at least
    // `low` + 11 (an octave).
    uint8_t low = 0;
    uint8_t high = 127;
    ScaleName scale = ScaleName::Major;
    uint8_t key = 0;  // the key's note, of which only the pitch class counts (0 or 60 C, 1 C#, ...)
    Accidentals accidentals = Accidentals::Usual;
    Cipher cipher = Cipher::German;
    Rhythm rhythm = Rhythm::Even;
    // For Pattern: its first `patternLength` values (1..maxPatternLength).
    uint8_t patternLength = 0;
    NoteValue pattern[maxPatternLength] = {};
    // Each note's byte also as a lyric event (FF 05) just before it, with the
    // space after it when a rest follows, so that joined lyrics keep the
    // words; in a musical mode with the punctuation and spaces after it.
    bool lyrics = false;
    // Only with a key (Scale, Letters, Walk).
    Accompaniment accompaniment = Accompaniment::None;
    uint8_t chordProgram = accompanimentsProgram;  // or a General MIDI program, 0..127
};

// A melody as the tarnwick tool plays one by default: the walk over C
// major pentatonic from C4 to C6 in eighth notes (at 96 ticks a quarter
// note) at 100 quarter notes a minute, the words' rhythm, velocity 96, on
// the marimba (program 12), which sounded evenest on every note in
// fluidsynth and timidity.
NoteOptions MelodyOptions();

// Why options are not valid, each with its words (DescribeOptionError).
enum class OptionError : uint8_t {
    None,
    Program,
    Velocity,
    Channel,
    Tempo,
    Division,
    Duration,  // 0 in a musical mode, whose notes would not sound
    Mapping,
    Range,
    Scale,
    Key,
    Accidentals,
    Cipher,
    Rhythm,
    PatternLength,
    PatternValue,
    PatternTicks,
    PatternBar,
    PatternSyntax,
    Accompaniment,  // an accompaniment without a key, or unknown
    ChordProgram,
};

// Words for `error`, such as "the velocity is not from 1 to 127"; null for
// None.
const char* DescribeOptionError(OptionError error);

// The first option out of its range, or None.
OptionError FindOptionError(const NoteOptions& options);

// Null when every option is in its range; otherwise the words of
// FindOptionError. Every call below fails as InvalidOptions then.
const char* CheckOptions(const NoteOptions& options);

// Reads note values such as "1/8,1/8,1/4" (dotted "3/16", triplets "1/12")
// into the pattern and sets the Pattern rhythm; PatternSyntax, PatternLength
// or PatternValue when it cannot, the options then as they were. Whether the
// values fill bars at the options' division FindOptionError says.
OptionError ParsePattern(std::string_view text, NoteOptions& options);

// The time signature of the rhythm: 4/4, unless a pattern's values add up
// to 2 to 7 quarter notes (3/4, 5/4) or an odd number of eighths from 3 to
// 11 (3/8, 7/8); in ticks, its bar and the beat a pause rests.
struct Meter {
    uint8_t numerator;
    uint8_t denominator;
    uint32_t barTicks;
    uint32_t beatTicks;
};
// The meter of valid options.
Meter MeterFor(const NoteOptions& options);

// The key signature (FF 59) of valid options with a key: sharps (above 0)
// or flats (below 0), and whether the key is minor.
struct KeySignature {
    int8_t sharps;
    bool minor;
};
KeySignature KeySignatureFor(const NoteOptions& options);

// A note as the options play it: from `start` ticks after the beginning,
// `length` ticks long; `source` the note text byte it plays, the text's
// length for the ending.
struct MelodyNote {
    uint64_t start;
    uint32_t length;
    uint8_t note;
    uint8_t velocity;
    uint16_t source;
};

// The notes of `text` under `options`, in order: the first `capacity` of
// them into `notes`, and how many there are in all in `count`.
StreamStatus MelodyNotes(TextView text, const NoteOptions& options, MelodyNote* notes,
                         size_t capacity, size_t& count);

// The accompaniment's notes (chord tones lowest first), in order of start,
// as MelodyNotes gives the melody's; `source` is the note text byte of the
// bar's first melody note.
StreamStatus AccompanimentNotes(TextView text, const NoteOptions& options, MelodyNote* notes,
                                size_t capacity, size_t& count);

// The channel the accompaniment of valid options plays on, 1..16: the one
// after the melody's, past 10, General MIDI's percussion, and 16 to 1.
uint8_t AccompanimentChannel(const NoteOptions& options);
// The program it plays: `chordProgram`, or its own.
uint8_t AccompanimentProgram(const NoteOptions& options);

// The note byte `value` of a note text plays under `options`, or -1 for a
// rest (a space) or a byte that is no note. Where a note depends on the one
// before (Letters, Walk), the note the byte plays at a text's start. -1 as
// well when the options are not valid.
int NoteFor(uint8_t value, const NoteOptions& options);

// Writes `text` as a MIDI file at `fileName`, replaced if it exists.
StreamStatus WriteNoteFile(TextView text, TextView fileName, const NoteOptions& options);
// The same into a file the caller opened, as WriteNoteFileTo below.
StreamStatus WriteNoteFileTo(NativeFile file, TextView text, const NoteOptions& options);
// The exact size in bytes of the file for `text` and `options`, in `size`.
StreamStatus NoteFileSize(TextView text, const NoteOptions& options, size_t& size);
// The file into `buffer` of `capacity` bytes, nothing from the heap; `size`
// is the file's size. A buffer too small fails as BufferTooSmall, with
// `size` the size needed, and nothing at or past `buffer + capacity` is
// touched. The file is made in the buffer itself, so the bytes after its
// end, and a too small buffer's, are scratch.
StreamStatus EncodeNoteFile(TextView text, const NoteOptions& options, void* buffer,
                            size_t capacity, size_t& size);

// The melody as a MusicXML 4.0 score (partwise), for notation programs
// (MuseScore, verovio, Finale, Sibelius): one part named for its General
// MIDI instrument, `division` divisions a quarter note, the key signature
// (KeySignatureFor) and the time signature (MeterFor) in the first measure
// with the tempo, the text's first line as its title, every note and rest of
// the MIDI file's melody cut at the bar lines into the note values notation
// shows (tied where one note needs more; a triplet pattern's values as
// triplets; a length no value shows written with its exact duration as the
// nearest type), each measure's durations adding up to its bar, the pitches
// spelt from the key (sharps in sharp keys, flats in flat keys), each note's
// character(s) as its lyric with its syllable when `lyrics` is set, and a
// final bar line. UTF-8, with XML's five entities where needed and no
// control characters. MusicXML's octaves start at C0 (note 12): a note
// below it is written in octave -1, which MuseScore reads but calls not
// valid.
//
// Only the musical modes make a score (a Scale, Letters or Walk mapping, or a
// rhythm other than Even): other options fail as NotMusical. A piece of more
// than maxScoreMeasures measures (at the longest durations a text could fill
// millions of tied whole notes) fails as ScoreTooLong before anything is
// written. The calls take the same arguments, allocate nothing from the heap
// and fail as the MIDI file's calls do; a score is written in pieces, so a
// pipe takes it as it is made and a failed write can leave part of it.
constexpr size_t maxScoreMeasures = 10000;
// A title is the text's first line up to this many characters, cut at a
// space where one comes late enough, and an ellipsis when cut.
constexpr size_t maxTitleCharacters = 60;

StreamStatus WriteScore(TextView text, TextView fileName, const NoteOptions& options);
StreamStatus WriteScoreTo(NativeFile file, TextView text, const NoteOptions& options);
StreamStatus ScoreSize(TextView text, const NoteOptions& options, size_t& size);
StreamStatus EncodeScore(TextView text, const NoteOptions& options, void* buffer, size_t capacity,
                         size_t& size);

// Writes `text` (NUL-terminated UTF-16; null is empty) as a MIDI file at
// `fileName` (NUL-terminated UTF-16, replaced if it exists), exactly as
// WriteMIDIInstruments does. A null `fileName`, or one that is not valid
// UTF-16, writes nothing and fails as InvalidPath. A FIFO with no reader
// fails as Open with ENXIO at once, rather than wait or swallow the file.
//
// Two calls at once on the same `fileName` may leave a mix of both files, as
// with any create-or-truncate open: give each call its own path, or write
// under a temporary name and rename it, as the tarnwick tool does.
StreamStatus WriteNoteFile(const char16_t* text, uint32_t duration, const char16_t* fileName,
                           int32_t instrument);

// The same file written to `file`, which the caller opened for writing (a
// descriptor; a HANDLE on Windows): from its current position, in one write
// for any text that fits the note text, so a pipe or a socket serves as well.
// `file` is left open, not synced, and positioned after the file. A
// descriptor not open for writing fails as Open; on Windows, where a
// HANDLE's access cannot be asked, such a file fails at the write. No call
// raises SIGPIPE: a pipe or a socket whose reader is gone fails as Write with
// EPIPE, and the thread's signal mask and pending signals stay as they were.
StreamStatus WriteNoteFileTo(NativeFile file, const char16_t* text, uint32_t duration,
                             int32_t instrument);

}  // namespace tarnwick
