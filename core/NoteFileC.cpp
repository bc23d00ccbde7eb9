// SPDX-License-Identifier: MIT
// The C interface over the library, for C hosts, the WebAssembly module and
// other languages' bindings. Option values are read here from their text, so
// that every binding takes the same names and refuses the same values.
#include "tarnwick/NoteFile.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "core/GeneralMIDI.h"
#include "core/NoteNames.h"
#include "tarnwick/tarnwick.hpp"

namespace tarnwick {

namespace {

// FromC and ToC turn mappings into numbers and back with plain casts, so the two lists must agree
// value by value. A value moved in one list alone stops the build here instead of quietly choosing
// another mapping.
static_assert(TARNWICK_AS_IS == static_cast<int>(NoteMapping::AsIs) &&
                  TARNWICK_IN_RANGE == static_cast<int>(NoteMapping::Range) &&
                  TARNWICK_ALPHABET == static_cast<int>(NoteMapping::Scale) &&
                  TARNWICK_LETTERS == static_cast<int>(NoteMapping::Letters) &&
                  TARNWICK_WALK == static_cast<int>(NoteMapping::Walk),
              "the C mappings are the library's");
static_assert(TARNWICK_EVEN == static_cast<int>(Rhythm::Even) &&
                  TARNWICK_WORDS == static_cast<int>(Rhythm::Words) &&
                  TARNWICK_PATTERN == static_cast<int>(Rhythm::Pattern),
              "the C rhythms are the library's");
// EncodeWith and SizeWith return a stream's error by casting it, with no table between, so these
// numbers must be equal on both sides.
static_assert(TARNWICK_INVALID_TEXT == static_cast<int>(StreamError::InvalidText) &&
                  TARNWICK_BUFFER_TOO_SMALL == static_cast<int>(StreamError::BufferTooSmall) &&
                  TARNWICK_NOT_MUSICAL == static_cast<int>(StreamError::NotMusical) &&
                  TARNWICK_SCORE_TOO_LONG == static_cast<int>(StreamError::ScoreTooLong),
              "the C results of a stream are its errors");
static_assert(TARNWICK_NO_ACCOMPANIMENT == static_cast<int>(Accompaniment::None) &&
                  TARNWICK_CHORDS == static_cast<int>(Accompaniment::Chords) &&
                  TARNWICK_BASS == static_cast<int>(Accompaniment::Bass) &&
                  TARNWICK_DRONE == static_cast<int>(Accompaniment::Drone),
              "the C accompaniments are the library's");
// One offset converts every option error, which works only while both lists run in step. An error
// added between these two ends in one list alone changes the distance and fails here.
static_assert(TARNWICK_CHORD_PROGRAM - TARNWICK_PROGRAM ==
                  static_cast<int>(OptionError::ChordProgram) -
                      static_cast<int>(OptionError::Program),
              "a C result for every option error");
// FromC and ToC both loop to maxPatternLength over this array, so a shorter one would be read and
// written past its end.
static_assert(std::size(TarnwickOptions{}.pattern) == maxPatternLength, "room for a pattern");

// Added to an OptionError it gives the C result, and subtracted from a C result it gives the
// OptionError back: OptionError::Program plus this is TARNWICK_PROGRAM. TarnwickErrorText also
// uses it as the border below which a result belongs to a stream.
constexpr int32_t optionErrorBase = TARNWICK_PROGRAM - static_cast<int32_t>(OptionError::Program);

// In the order of tarnwick::NoteMapping, as SetOption takes them.
constexpr const char* mappingNames[] = {"as-is", "range", "alphabet", "letters", "walk"};
// Set casts an entry's index to NoteMapping, so a new mapping needs its name at the same position
// as its value.
static_assert(std::size(mappingNames) == static_cast<size_t>(NoteMapping::Walk) + 1,
              "a name for every mapping");
// Set casts the index found here to Accidentals, so the order must be that enum's.
constexpr const char* accidentalNames[] = {"usual", "sharps", "flats"};
// In the order of tarnwick::Accompaniment.
constexpr const char* accompanimentNames[] = {"none", "chords", "bass", "drone"};
static_assert(std::size(accompanimentNames) == static_cast<size_t>(Accompaniment::Drone) + 1,
              "a name for every accompaniment");

struct ResultInfo {
    int32_t error;
    const char* name;
    // Null where the library has the wording; TarnwickErrorText then asks Describe or
    // DescribeOptionError for it.
    const char* words;
};

// The C interface's own results; the option errors' words are the library's.
constexpr ResultInfo results[] = {
    {TARNWICK_OK, "TARNWICK_OK", "success"},
    {TARNWICK_INVALID_TEXT, "TARNWICK_INVALID_TEXT", "the text is not valid UTF-8"},
    {TARNWICK_BUFFER_TOO_SMALL, "TARNWICK_BUFFER_TOO_SMALL", "the file does not fit the buffer"},
    {TARNWICK_NOT_MUSICAL, "TARNWICK_NOT_MUSICAL", nullptr},
    {TARNWICK_SCORE_TOO_LONG, "TARNWICK_SCORE_TOO_LONG", nullptr},
    {TARNWICK_PROGRAM, "TARNWICK_PROGRAM", nullptr},
    {TARNWICK_VELOCITY, "TARNWICK_VELOCITY", nullptr},
    {TARNWICK_CHANNEL, "TARNWICK_CHANNEL", nullptr},
    {TARNWICK_TEMPO, "TARNWICK_TEMPO", nullptr},
    {TARNWICK_DIVISION, "TARNWICK_DIVISION", nullptr},
    {TARNWICK_DURATION, "TARNWICK_DURATION", nullptr},
    {TARNWICK_MAPPING, "TARNWICK_MAPPING", nullptr},
    {TARNWICK_RANGE, "TARNWICK_RANGE", nullptr},
    {TARNWICK_SCALE, "TARNWICK_SCALE", nullptr},
    {TARNWICK_KEY, "TARNWICK_KEY", nullptr},
    {TARNWICK_ACCIDENTALS, "TARNWICK_ACCIDENTALS", nullptr},
    {TARNWICK_CIPHER, "TARNWICK_CIPHER", nullptr},
    {TARNWICK_RHYTHM, "TARNWICK_RHYTHM", nullptr},
    {TARNWICK_PATTERN_LENGTH, "TARNWICK_PATTERN_LENGTH", nullptr},
    {TARNWICK_PATTERN_VALUE, "TARNWICK_PATTERN_VALUE", nullptr},
    {TARNWICK_PATTERN_TICKS, "TARNWICK_PATTERN_TICKS", nullptr},
    {TARNWICK_PATTERN_BAR, "TARNWICK_PATTERN_BAR", nullptr},
    {TARNWICK_PATTERN_SYNTAX, "TARNWICK_PATTERN_SYNTAX", nullptr},
    {TARNWICK_ACCOMPANIMENT, "TARNWICK_ACCOMPANIMENT", nullptr},
    {TARNWICK_CHORD_PROGRAM, "TARNWICK_CHORD_PROGRAM", nullptr},
    {TARNWICK_TEXT_TOO_LONG, "TARNWICK_TEXT_TOO_LONG",
     "the text is longer than the 1999 bytes in Windows-1252 that fit"},
    {TARNWICK_TEXT_HAS_NUL, "TARNWICK_TEXT_HAS_NUL",
     "the text contains a NUL character, which would end it"},
    {TARNWICK_DURATION_TOO_LONG, "TARNWICK_DURATION_TOO_LONG",
     "the duration is not a number of ticks from 0 to 268435455"},
    {TARNWICK_OPTIONS_SIZE, "TARNWICK_OPTIONS_SIZE",
     "the options' size is not this library's; fill them with TarnwickDefaultOptions"},
    {TARNWICK_NULL_ARGUMENT, "TARNWICK_NULL_ARGUMENT", "a pointer the call needs is null"},
    {TARNWICK_UNKNOWN_OPTION, "TARNWICK_UNKNOWN_OPTION", "no option has this name"},
    {TARNWICK_NOT_A_NOTE, "TARNWICK_NOT_A_NOTE",
     "the note is neither a number from 0 to 127 nor a name such as C4, F#3 or Bb5"},
    {TARNWICK_NOT_A_KEY, "TARNWICK_NOT_A_KEY", "the key is not a note such as C, F#, Bb or 62"},
    {TARNWICK_NOT_AN_INSTRUMENT, "TARNWICK_NOT_AN_INSTRUMENT",
     "the program is neither a number from 0 to 127 nor a General MIDI instrument's name"},
    {TARNWICK_NOT_A_SWITCH, "TARNWICK_NOT_A_SWITCH", "the value is neither true nor false"},
};
// Two texts above spell these limits out as digits. If a constant changes, the build stops until
// the texts are changed with it.
static_assert(maxDuration == 268435455 && maxNoteTextLength == 1999, "the words' limits");

// Null means the number is no known result. TarnwickErrorText relies on that to keep arbitrary
// numbers from a caller away from its casts to the error enums.
const ResultInfo* FindResult(int32_t error) {
    for (const ResultInfo& result : results) {
        if (result.error == error) {
            return &result;
        }
    }
    return nullptr;
}

// None is mapped by itself, as the offset is meant for real errors only.
int32_t FromOptionError(OptionError error) {
    return error == OptionError::None ? TARNWICK_OK : optionErrorBase + static_cast<int32_t>(error);
}

// Reads every field of this version, so `c` must have passed through Known first. Enum fields are
// cast without a look at their value; Check hands the outcome to FindOptionError to be judged.
// `truncate` has no place in NoteOptions, so callers must carry it separately.
NoteOptions FromC(const TarnwickOptions& c) {
    NoteOptions options;
    options.duration = c.duration;
    options.program = c.program;
    options.velocity = c.velocity;
    options.channel = c.channel;
    options.tempo = c.tempo;
    options.division = c.division;
    options.mapping = static_cast<NoteMapping>(c.mapping);
    options.low = c.low;
    options.high = c.high;
    options.scale = static_cast<ScaleName>(c.scale);
    options.key = c.key;
    options.accidentals = static_cast<Accidentals>(c.accidentals);
    options.cipher = static_cast<Cipher>(c.cipher);
    options.rhythm = static_cast<Rhythm>(c.rhythm);
    options.patternLength = c.patternLength;
    // All entries are copied whatever patternLength says, because that length may not have been
    // checked yet.
    for (size_t i = 0; i < maxPatternLength; ++i) {
        options.pattern[i] = {c.pattern[i].numerator, c.pattern[i].denominator};
    }
    options.lyrics = c.lyrics != 0;
    options.accompaniment = static_cast<Accompaniment>(c.accompaniment);
    options.chordProgram = c.chordProgram;
    return options;
}

void ToC(const NoteOptions& options, bool truncate, TarnwickOptions& c) {
    // Clearing first leaves no field with an old or undefined value, should one be added to the
    // struct and forgotten below.
    c = TarnwickOptions{};
    // This is the full size of this version. TarnwickSetOption puts the caller's own size back
    // when it writes to an older, shorter struct.
    c.size = sizeof(TarnwickOptions);
    c.duration = options.duration;
    c.program = options.program;
    c.velocity = options.velocity;
    c.channel = options.channel;
    c.tempo = options.tempo;
    c.division = options.division;
    c.mapping = static_cast<uint8_t>(options.mapping);
    c.low = options.low;
    c.high = options.high;
    c.scale = static_cast<uint8_t>(options.scale);
    c.key = options.key;
    c.accidentals = static_cast<uint8_t>(options.accidentals);
    c.cipher = static_cast<uint8_t>(options.cipher);
    c.rhythm = static_cast<uint8_t>(options.rhythm);
    c.patternLength = options.patternLength;
    for (size_t i = 0; i < maxPatternLength; ++i) {
        c.pattern[i] = {options.pattern[i].numerator, options.pattern[i].denominator};
    }
    c.lyrics = options.lyrics ? 1 : 0;
    c.accompaniment = static_cast<uint8_t>(options.accompaniment);
    c.chordProgram = options.chordProgram;
    c.truncate = truncate ? 1 : 0;
}

// The first version's options end before `accompaniment`: a caller built
// against them keeps working, with no accompaniment.
constexpr uint32_t firstOptionsSize = offsetof(TarnwickOptions, accompaniment);
// Callers already built hold this number in their `size`, and Known compares against it. A field
// added, removed or resized before `accompaniment` would move the offset and shut those callers
// out, so new fields belong after it.
static_assert(firstOptionsSize == 60, "the first version's options");

// `options` as this version has them, in `room` for the first version's;
// null for a size the library does not know.
const TarnwickOptions* Known(const TarnwickOptions* options, TarnwickOptions& room) {
    // The caller's own struct is returned here and `room` stays unset, so `room` may be read only
    // when the size was the first version's.
    if (options->size == sizeof(TarnwickOptions)) {
        return options;
    }
    if (options->size != firstOptionsSize) {
        return nullptr;
    }
    // The defaults go in first, so that the fields past the caller's 60 bytes hold the library's
    // values once the copy below has replaced the rest.
    ToC(NoteOptions(), false, room);
    // No more than firstOptionsSize bytes may be read, since the caller's struct ends there.
    std::memcpy(&room, options, firstOptionsSize);
    // The copy brought the caller's size of 60 with it, while `room` is a full struct.
    room.size = sizeof room;
    return &room;
}

// The size is tested before any other field is read, as the layout is unknown until then.
// TARNWICK_OK also promises that Known will not return null for the same options, and Prepare and
// TarnwickNoteFor dereference its result on that promise.
int32_t Check(const TarnwickOptions* given) {
    if (given == nullptr) {
        return TARNWICK_NULL_ARGUMENT;
    }
    TarnwickOptions room;
    const TarnwickOptions* options = Known(given, room);
    if (options == nullptr) {
        return TARNWICK_OPTIONS_SIZE;
    }
    // The C++ options take a longer duration as the longest; a caller here
    // is told instead, as the tool tells its user.
    if (options->duration > maxDuration) {
        return TARNWICK_DURATION_TOO_LONG;
    }
    return FromOptionError(FindOptionError(FromC(*options)));
}

// A name in small letters, in `room`; empty when it does not fit, which no
// table's name is.
std::string_view Lowered(std::string_view name, char (&room)[32]) {
    // The longest name taken has 31 characters; one of 32 already comes back empty.
    if (name.size() >= sizeof room) {
        return {};
    }
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // Only the ASCII capitals change, whatever the locale, and bytes of other characters pass
        // through as they are.
        room[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // The view points into the caller's `room` and has no NUL after it, so it must not outlive
    // that array or be used as a C string.
    return {room, name.size()};
}

// No value means the text was neither word nor digit, which Set reports as TARNWICK_NOT_A_SWITCH
// rather than taking it for false. "TRUE" and "1" both give true.
std::optional<bool> ParseSwitch(std::string_view text) {
    char room[32];
    const std::string_view value = Lowered(text, room);
    if (value == "true" || value == "1") {
        return true;
    }
    if (value == "false" || value == "0") {
        return false;
    }
    return std::nullopt;
}

// The index of `value` among `names`, in any case.
template <size_t count>
std::optional<uint8_t> FindName(const char* const (&names)[count], std::string_view value) {
    char room[32];
    const std::string_view lowered = Lowered(value, room);
    // The index doubles as the enum's value: "Letters" is lowered to "letters", found at index 3
    // of mappingNames, and Set casts that 3 to a NoteMapping. The table's names must be in small
    // letters, since only the value is lowered.
    for (size_t i = 0; i < count; ++i) {
        if (lowered == names[i]) {
            return static_cast<uint8_t>(i);
        }
    }
    return std::nullopt;
}

// A key is a pitch class, so "C", "F#" and "Bb" need no octave.
std::optional<int> ParseKey(std::string_view text) {
    // A complete note is tried first, so "62" or "C4" is taken as it stands, and the number is
    // returned without being reduced to one octave.
    if (const std::optional<int> note = ParseNote(text)) {
        return note;
    }
    char room[16];
    // Up to 14 characters pass, which leaves space for the octave. Empty text would turn into "4"
    // and read as a number, and a leading digit would gain another digit, "200" becoming "2004",
    // so both are refused before the octave is added.
    if (text.empty() || text.size() + 1 >= sizeof room || (text[0] >= '0' && text[0] <= '9')) {
        return std::nullopt;
    }
    std::memcpy(room, text.data(), text.size());
    // "F#" becomes "F#4", a name ParseNote can read.
    room[text.size()] = '4';
    return ParseNote(std::string_view(room, text.size() + 1));
}

// The options by name, in the order SetOption tries them.
enum class Option : uint8_t {
    // Duration to Channel also serve as indexes into numberRanges, so these five must stay first
    // and in that table's order.
    Duration,
    Tempo,
    Division,
    Velocity,
    Channel,
    Program,
    Low,
    High,
    Range,
    Mapping,
    Scale,
    Key,
    Accidentals,
    Letters,
    Cipher,
    Rhythm,
    Lyrics,
    Truncate,
    Melody,
    Accompaniment,
    ChordProgram,
};
// Set casts a name's position here to Option, so both lists must keep the same order. Names are in
// small letters with '-' between words, the form IsOptionName compares against.
constexpr const char* optionNames[] = {
    "duration", "tempo",  "division", "velocity", "channel", "program",     "low",
    "high",     "range",  "mapping",  "scale",    "key",     "accidentals", "letters",
    "cipher",   "rhythm", "lyrics",   "truncate", "melody", "accompaniment", "chord-program",
};
static_assert(std::size(optionNames) == static_cast<size_t>(Option::ChordProgram) + 1,
              "a name for every option");

// One row covers one numeric option: the bounds given to NumberIn, and the result for whatever it
// refuses. A channel of "17" and a channel of "x" therefore give the same TARNWICK_CHANNEL.
struct NumberRange {
    uint32_t low;
    uint32_t high;
    int32_t error;
};
// Duration to Channel, as the C++ options take them.
constexpr NumberRange numberRanges[] = {
    {0, maxDuration, TARNWICK_DURATION_TOO_LONG},
    {1, 60000000, TARNWICK_TEMPO},
    {1, 32767, TARNWICK_DIVISION},
    {1, 127, TARNWICK_VELOCITY},
    {1, 16, TARNWICK_CHANNEL},
};

// `option` indexes the table directly, so it must be one of the five from Duration to Channel; Set
// sends no others here.
int32_t SetNumber(NoteOptions& options, Option option, std::string_view value) {
    const NumberRange& range = numberRanges[static_cast<size_t>(option)];
    const std::optional<uint32_t> number = NumberIn(value, range.low, range.high);
    if (!number) {
        return range.error;
    }
    switch (option) {
        case Option::Duration:
            options.duration = *number;
            break;
        case Option::Tempo:
            options.tempo = *number;
            break;
        case Option::Division:
            // The range check has already capped the number at 32767, so the narrowing loses
            // nothing; the same goes for the velocity's 127 and the channel's 16.
            options.division = static_cast<uint16_t>(*number);
            break;
        case Option::Velocity:
            options.velocity = static_cast<uint8_t>(*number);
            break;
        // Channel is the one option left of the five.
        default:
            options.channel = static_cast<uint8_t>(*number);
            break;
    }
    return TARNWICK_OK;
}

// Serves both the melody's program and the chords', which differ only in the result for a number
// out of range. `program` is written on success alone.
int32_t SetProgram(uint8_t& program, int32_t outOfRange, std::string_view value) {
    // The wide range lets a number that is too large be told from text that is no number. "200" is
    // read as 200 and gives `outOfRange`, while an unknown word goes to FindProgram and gives
    // TARNWICK_NOT_AN_INSTRUMENT.
    const std::optional<uint32_t> number = NumberIn(value, 0, UINT32_MAX);
    const int found =
        number ? (*number <= 127 ? static_cast<int>(*number) : -1) : FindProgram(value);
    if (found < 0) {
        return number ? outOfRange : TARNWICK_NOT_AN_INSTRUMENT;
    }
    program = static_cast<uint8_t>(found);
    return TARNWICK_OK;
}

// Whether `given` is the option `name` in any case, with '_', '-' or
// nothing where `name` has a '-' between its words, so that each binding
// may spell it in its own way: chord-program, chord_program, chordProgram.
bool IsOptionName(std::string_view name, std::string_view given) {
    // `at` walks through `given` while the loop walks through `name`. For "chordProgram" the '-'
    // finds 'P' at index 5 and consumes nothing, then 'P' is lowered and matches 'p'. For
    // "chord_program" the '_' is stepped over instead.
    size_t at = 0;
    for (char c : name) {
        if (c == '-') {
            // At most one separator is consumed, so in "chord--program" the second '-' is compared
            // with 'p' and fails.
            at += at < given.size() && (given[at] == '-' || given[at] == '_') ? 1 : 0;
            continue;
        }
        // Past the end of `given` the NUL matches no letter of a name, so a shortened name such as
        // "temp" is refused.
        const char g = at < given.size() ? given[at++] : '\0';
        if ((g >= 'A' && g <= 'Z' ? static_cast<char>(g - 'A' + 'a') : g) != c) {
            return false;
        }
    }
    // Anything left over is refused: "tempos" matches "tempo" up to index 5 but has 6 characters.
    return at == given.size();
}

int32_t SetRange(NoteOptions& options, Option option, std::string_view value) {
    std::string_view rest = value;
    // TakeNote removes the note from the front of `rest`. With "C4-C6" as a range, C4 is taken,
    // "-C6" remains, and the part after the '-' is parsed as the upper note.
    const std::optional<int> low = option == Option::High ? std::nullopt : TakeNote(rest);
    std::optional<int> high;
    if (option == Option::High) {
        high = ParseNote(rest);
    } else if (option == Option::Range && !rest.empty() && rest[0] == '-') {
        high = ParseNote(rest.substr(1));
    }
    // Low and Range need a lower note, High and Range an upper one, and Low allows nothing after
    // its note. Testing all of this before the writes below means a bad upper note does not leave
    // a new lower one behind.
    if ((option != Option::High && !low) || (option == Option::Low && !rest.empty()) ||
        (option != Option::Low && !high)) {
        return TARNWICK_NOT_A_NOTE;
    }
    // The two ends are not compared with each other here, so "low" and "high" can be set one at a
    // time in either order.
    if (low) {
        options.low = static_cast<uint8_t>(*low);
    }
    if (high) {
        options.high = static_cast<uint8_t>(*high);
    }
    return TARNWICK_OK;
}

// Sets one option of `options`, which it may leave changed on failure.
int32_t Set(NoteOptions& options, bool& truncate, std::string_view name, std::string_view value) {
    const auto named = [name](const char* option) { return IsOptionName(option, name); };
    const auto found = std::find_if(std::begin(optionNames), std::end(optionNames), named);
    if (found == std::end(optionNames)) {
        return TARNWICK_UNKNOWN_OPTION;
    }
    const Option option = static_cast<Option>(found - std::begin(optionNames));
    char room[32];
    // This is empty for a value of 32 characters or more. Cases that need the full text or its
    // case, such as notes and rhythm patterns, use `value` instead.
    const std::string_view lowered = Lowered(value, room);
    switch (option) {
        case Option::Duration:
        case Option::Tempo:
        case Option::Division:
        case Option::Velocity:
        case Option::Channel:
            return SetNumber(options, option, value);
        case Option::Program:
            return SetProgram(options.program, TARNWICK_PROGRAM, value);
        case Option::ChordProgram:
            return SetProgram(options.chordProgram, TARNWICK_CHORD_PROGRAM, value);
        case Option::Accompaniment:
            if (const std::optional<uint8_t> accompaniment = FindName(accompanimentNames, value)) {
                options.accompaniment = static_cast<Accompaniment>(*accompaniment);
                return TARNWICK_OK;
            }
            return TARNWICK_ACCOMPANIMENT;
        case Option::Low:
        case Option::High:
        case Option::Range:
            return SetRange(options, option, value);
        case Option::Mapping:
            if (const std::optional<uint8_t> mapping = FindName(mappingNames, value)) {
                options.mapping = static_cast<NoteMapping>(*mapping);
                return TARNWICK_OK;
            }
            return TARNWICK_MAPPING;
        case Option::Scale:
            if (const std::optional<ScaleName> scale = FindScale(lowered)) {
                options.scale = *scale;
                return TARNWICK_OK;
            }
            return TARNWICK_SCALE;
        // A key also overwrites the accidentals: "Bb" has 'b' second and sets Flats, while "C" and
        // "62" set Usual. To choose accidentals different from the key's spelling, a caller must
        // set "accidentals" after "key".
        case Option::Key:
            if (const std::optional<int> key = ParseKey(value)) {
                options.key = static_cast<uint8_t>(*key);
                // Named with a sharp or a flat, the key signature is written so.
                options.accidentals = value.size() > 1 && value[1] == '#'   ? Accidentals::Sharps
                                      : value.size() > 1 && value[1] == 'b' ? Accidentals::Flats
                                                                            : Accidentals::Usual;
                return TARNWICK_OK;
            }
            return TARNWICK_NOT_A_KEY;
        case Option::Accidentals:
            if (const std::optional<uint8_t> accidentals = FindName(accidentalNames, value)) {
                options.accidentals = static_cast<Accidentals>(*accidentals);
                return TARNWICK_OK;
            }
            return TARNWICK_ACCIDENTALS;
        case Option::Letters:
        case Option::Cipher:
            // Both options choose a cipher, but "letters" switches the mapping to Letters as well,
            // whereas "cipher" leaves the mapping alone. An unknown cipher changes neither.
            if (const std::optional<Cipher> cipher = FindCipher(lowered)) {
                options.cipher = *cipher;
                if (option == Option::Letters) {
                    options.mapping = NoteMapping::Letters;
                }
                return TARNWICK_OK;
            }
            return TARNWICK_CIPHER;
        case Option::Rhythm:
            // Named rhythms are tried first and anything else is read as a pattern, so a misspelt
            // rhythm name is reported with ParsePattern's error. The pattern is parsed from
            // `value` itself, so the 32 bytes of `room` do not limit its length.
            if (const std::optional<Rhythm> rhythm = FindRhythm(lowered)) {
                options.rhythm = *rhythm;
                return TARNWICK_OK;
            }
            return FromOptionError(ParsePattern(value, options));
        // Lyrics, Truncate and Melody are left, and all three take a switch.
        default:
            break;
    }
    const std::optional<bool> on = ParseSwitch(value);
    if (!on) {
        return TARNWICK_NOT_A_SWITCH;
    }
    if (option == Option::Lyrics) {
        options.lyrics = *on;
    } else if (option == Option::Truncate) {
        truncate = *on;
    } else {
        // This replaces every option in NoteOptions, including those set earlier, so "melody" has
        // to come before the options meant to adjust it. "false" goes to the defaults, not to the
        // state before. `truncate` is held apart and survives.
        options = *on ? MelodyOptions() : NoteOptions();
    }
    return TARNWICK_OK;
}

// The options and the text as the library takes them, or why not.
struct Prepared {
    // The options and the text are fit for encoding only while this is TARNWICK_OK, as Prepare can
    // return before filling them.
    int32_t error;
    NoteOptions options;
    NoteText text;
};

void Prepare(const char* text, size_t length, const TarnwickOptions* options,
             TarnwickResult& result, Prepared& prepared) {
    // The callers pass an uninitialised result, so clearing it first gives each early return
    // defined counts and offsets.
    result = TarnwickResult{};
    prepared.error = Check(options);
    if (prepared.error != TARNWICK_OK) {
        return;
    }
    // Null with a length of 0 is accepted as empty text; null with any other length is refused
    // before it can be read.
    if (text == nullptr && length != 0) {
        prepared.error = TARNWICK_NULL_ARGUMENT;
        return;
    }
    const std::string_view utf8(text != nullptr ? text : "", length);
    // This runs ahead of the conversion, so text with both a NUL and invalid UTF-8 is reported for
    // its NUL.
    if (utf8.find('\0') != std::string_view::npos) {
        prepared.error = TARNWICK_TEXT_HAS_NUL;
        return;
    }
    TarnwickOptions room;
    // Check has passed, so Known cannot return null. It is called again because the completed copy
    // that Check used was local to it.
    prepared.options = FromC(*Known(options, room));
    const StreamStatus converted = ConvertText(utf8, prepared.text);
    // The count is stored before the tests below, since TarnwickMessage prints it when the text is
    // too long.
    result.characters = prepared.text.characters;
    if (!converted.Ok()) {
        result.offset = converted.offset;
        prepared.error = TARNWICK_INVALID_TEXT;
    } else if (prepared.text.characters > maxNoteTextLength && options->truncate == 0) {
        prepared.error = TARNWICK_TEXT_TOO_LONG;
    }
}

// All returns of EncodeWith and SizeWith pass through here, so a caller's result is filled on
// failure too and its error equals the returned one. A null `out` is allowed.
int32_t Finish(TarnwickResult& result, int32_t error, TarnwickResult* out) {
    result.error = error;
    if (out != nullptr) {
        *out = result;
    }
    return error;
}

// The file or the score, as `encode` makes it, into the caller's buffer; a
// template argument, so that no table of calls keeps the score in a module
// that leaves out its entries.
template <StreamStatus (*encode)(TextView, const NoteOptions&, void*, size_t, size_t&)>
int32_t EncodeWith(const char* text, size_t length, const TarnwickOptions* options, void* buffer,
                   size_t capacity, TarnwickResult* result) {
    TarnwickResult found;
    Prepared prepared;
    Prepare(text, length, options, found, prepared);
    if (prepared.error != TARNWICK_OK) {
        return Finish(found, prepared.error, result);
    }
    // A null buffer with a capacity of 0 goes on to the encoder; only a null buffer that claims to
    // have room is an error.
    if (buffer == nullptr && capacity != 0) {
        return Finish(found, TARNWICK_NULL_ARGUMENT, result);
    }
    // The encoder stores the size straight into `found`, which Finish then copies out whatever the
    // status.
    const StreamStatus status =
        encode(prepared.text, prepared.options, buffer, capacity, found.size);
    return Finish(found, static_cast<int32_t>(status.error), result);
}

// Their size alone, as `size` counts it.
template <StreamStatus (*size)(TextView, const NoteOptions&, size_t&)>
int32_t SizeWith(const char* text, size_t length, const TarnwickOptions* options,
                 TarnwickResult* result) {
    TarnwickResult found;
    Prepared prepared;
    // Going through the same Prepare as EncodeWith makes a size request refuse the same options
    // and text, with the same results.
    Prepare(text, length, options, found, prepared);
    if (prepared.error != TARNWICK_OK) {
        return Finish(found, prepared.error, result);
    }
    const StreamStatus status = size(prepared.text, prepared.options, found.size);
    return Finish(found, static_cast<int32_t>(status.error), result);
}

// `text` at `at` in `buffer`, as far as it has room before its last byte,
// kept for the NUL; `at` counts on past its end.
void PutText(std::string_view text, char* buffer, size_t capacity, size_t& at) {
    for (char c : text) {
        // With a capacity of 4, "abcdef" writes "abc" and leaves `at` at 6. Comparing `at + 1`
        // instead of subtracting from the capacity keeps a capacity of 0 from wrapping round to a
        // huge number.
        if (at + 1 < capacity) {
            buffer[at] = c;
        }
        ++at;
    }
}

// Division yields the last digit first, so the array is filled from its end: 1999 lands in
// digits[20] to digits[23] and the text starts at 24 - 4. Testing after the step makes 0 come out
// as "0", and 24 characters are enough for the 20 digits of a 64-bit number.
void PutNumber(size_t number, char* buffer, size_t capacity, size_t& at) {
    char digits[24];
    size_t count = 0;
    do {
        digits[sizeof digits - 1 - count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    PutText(std::string_view(digits + sizeof digits - count, count), buffer, capacity, at);
}

}  // namespace

}  // namespace tarnwick

using namespace tarnwick;

extern "C" {

// Fills the whole struct including `size`, which the other calls test before anything else, so
// this or TarnwickMelodyOptions must run before options are set or used. Null is ignored.
void TarnwickDefaultOptions(TarnwickOptions* options) {
    if (options != nullptr) {
        ToC(NoteOptions(), false, *options);
    }
}

// Setting "melody" to true gives the same options but keeps the caller's `truncate`, which is
// cleared here.
void TarnwickMelodyOptions(TarnwickOptions* options) {
    if (options != nullptr) {
        ToC(MelodyOptions(), false, *options);
    }
}

// The change is made on a copy and written back at the end, so on any error the caller's options
// stay as they were, even if Set stopped halfway. Only the one value is judged; the options as a
// whole are checked by TarnwickCheckOptions or when they are used.
int32_t TarnwickSetOption(TarnwickOptions* options, const char* name, const char* value) {
    if (options == nullptr || name == nullptr || value == nullptr) {
        return TARNWICK_NULL_ARGUMENT;
    }
    TarnwickOptions room;
    const TarnwickOptions* known = Known(options, room);
    if (known == nullptr) {
        return TARNWICK_OPTIONS_SIZE;
    }
    NoteOptions changed = FromC(*known);
    bool truncate = known->truncate != 0;
    const int32_t error = Set(changed, truncate, name, value);
    if (error != TARNWICK_OK) {
        return error;
    }
    TarnwickOptions all;
    ToC(changed, truncate, all);
    // The first version's options have no room for what came later.
    if (options->size == firstOptionsSize &&
        (all.accompaniment != room.accompaniment || all.chordProgram != room.chordProgram)) {
        // The values are compared, not the option's name, so this refuses just the changes that
        // would be lost. Setting a later option to the default it already has still succeeds.
        return TARNWICK_UNKNOWN_OPTION;
    }
    // The size is kept aside because the copy overwrites it with the full struct's. Copying only
    // that many bytes avoids writing past the end of a first-version struct.
    const uint32_t size = options->size;
    std::memcpy(options, &all, size);
    options->size = size;
    return TARNWICK_OK;
}

int32_t TarnwickCheckOptions(const TarnwickOptions* options) { return Check(options); }

// `length` alone marks the end of the text, so no closing NUL is needed, and a length that counts
// one is refused with TARNWICK_TEXT_HAS_NUL.
int32_t TarnwickEncode(const char* text, size_t length, const TarnwickOptions* options,
                       void* buffer, size_t capacity, TarnwickResult* result) {
    return EncodeWith<EncodeNoteFile>(text, length, options, buffer, capacity, result);
}

// The size is delivered in `result`, so with a null `result` the call tells only whether the text
// and options are accepted.
int32_t TarnwickFileSize(const char* text, size_t length, const TarnwickOptions* options,
                         TarnwickResult* result) {
    return SizeWith<NoteFileSize>(text, length, options, result);
}

int32_t TarnwickEncodeScore(const char* text, size_t length, const TarnwickOptions* options,
                            void* buffer, size_t capacity, TarnwickResult* result) {
    return EncodeWith<EncodeScore>(text, length, options, buffer, capacity, result);
}

int32_t TarnwickScoreSize(const char* text, size_t length, const TarnwickOptions* options,
                          TarnwickResult* result) {
    return SizeWith<ScoreSize>(text, length, options, result);
}

int32_t TarnwickNoteFor(uint8_t byte, const TarnwickOptions* options) {
    TarnwickOptions room;
    // -1 stands for any fault in the options, null included; TarnwickCheckOptions tells which.
    // Known is reached only after Check succeeds, so its result can be dereferenced.
    return Check(options) == TARNWICK_OK ? NoteFor(byte, FromC(*Known(options, room))) : -1;
}

// Words come from the table first, then from the library. TARNWICK_PROGRAM has none in the table
// and is not below optionErrorBase, so taking the base away gives OptionError::Program, whose
// description is returned.
const char* TarnwickErrorText(int32_t error) {
    const ResultInfo* result = FindResult(error);
    if (result == nullptr) {
        return "unknown result";
    }
    if (result->words != nullptr) {
        return result->words;
    }
    // A stream's own failure has the library's words, as an option's has.
    return error < optionErrorBase
               ? Describe(static_cast<StreamError>(error))
               : DescribeOptionError(static_cast<OptionError>(error - optionErrorBase));
}

const char* TarnwickErrorName(int32_t error) {
    const ResultInfo* result = FindResult(error);
    return result != nullptr ? result->name : "TARNWICK_UNKNOWN";
}

// Returns the full message's length without the NUL, even when the buffer was too small. A call
// with a null buffer therefore measures, and a buffer of one byte more holds it all; a return of
// `capacity` or above means the text was cut.
size_t TarnwickMessage(const TarnwickResult* result, char* buffer, size_t capacity) {
    if (buffer == nullptr) {
        capacity = 0;
    }
    size_t at = 0;
    // A null result is reported as a null argument, which also keeps it out of the two branches
    // that read its counts.
    const int32_t error = result != nullptr ? result->error : TARNWICK_NULL_ARGUMENT;
    if (error == TARNWICK_TEXT_TOO_LONG) {
        PutText("the text is ", buffer, capacity, at);
        PutNumber(result->characters, buffer, capacity, at);
        PutText(" bytes in Windows-1252; at most ", buffer, capacity, at);
        PutNumber(maxNoteTextLength, buffer, capacity, at);
        PutText(" fit", buffer, capacity, at);
    } else if (error == TARNWICK_INVALID_TEXT) {
        PutText("the text is not valid UTF-8 (at byte ", buffer, capacity, at);
        PutNumber(result->offset, buffer, capacity, at);
        PutText(")", buffer, capacity, at);
    } else {
        PutText(TarnwickErrorText(error), buffer, capacity, at);
    }
    if (capacity != 0) {
        // With a capacity of 5, "success" leaves `at` at 7, so the NUL goes to index 4 after
        // "succ". When the text fits, it goes right after the last character.
        buffer[at < capacity ? at : capacity - 1] = '\0';
    }
    return at;
}

// A binding can list the names by counting up from 0 until it gets null; the lists below end in
// the same way.
const char* TarnwickOptionName(size_t index) {
    return index < std::size(optionNames) ? optionNames[index] : nullptr;
}

const char* TarnwickScaleName(size_t index) {
    const ScaleInfo* row = ScaleAt(index);
    return row != nullptr ? row->name : nullptr;
}

const char* TarnwickCipherName(size_t index) {
    const CipherInfo* row = CipherAt(index);
    return row != nullptr ? row->name : nullptr;
}

const char* TarnwickRhythmName(size_t index) {
    const RhythmInfo* row = RhythmAt(index);
    return row != nullptr ? row->name : nullptr;
}

// The index is also the value to store in the options' `mapping`.
const char* TarnwickMappingName(size_t index) {
    return index < std::size(mappingNames) ? mappingNames[index] : nullptr;
}

const char* TarnwickInstrumentName(size_t index) {
    // The table's names are string literals, so each ends in a NUL.
    return index < static_cast<size_t>(programCount) ? ProgramName(static_cast<int>(index)).data()
                                                     : nullptr;
}

const char* TarnwickVersion(void) { return versionString; }

}  // extern "C"
