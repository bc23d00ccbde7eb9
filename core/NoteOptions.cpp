// SPDX-License-Identifier: MIT
// The options' checks and their words, the rhythm pattern's reading and the
// meter it makes.
#include <cstddef>
#include <iterator>

#include "core/Melody.h"
#include "tarnwick/tarnwick.hpp"

namespace tarnwick {

namespace {

// Note values in units of a 192nd of a whole note, which holds every value
// allowed: 1/64 is 3 units, 1/48 is 4.
constexpr uint32_t unitsPerWhole = 192;

// Clearing the lowest set bit leaves 0 when n has a single bit, as 64 & 63 does. Zero is refused
// first, since it would pass that test.
constexpr bool IsPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Refuses a denominator of 0, so a value that passes can be divided by in Units, ValueTicks and
// the tick check. 1/1 and 3/1 pass, as 1 is a power of two; 3/12 does not, as triplets take only
// the numerator 1.
bool IsAllowedValue(NoteValue value) {
    const uint32_t d = value.denominator;
    if (value.numerator == 1) {
        return (IsPowerOfTwo(d) && d <= 64) || d == 3 || d == 6 || d == 12 || d == 24 || d == 48;
    }
    return value.numerator == 3 && IsPowerOfTwo(d) && d <= 64;
}

// Multiplies before dividing, which keeps it exact for each allowed value: 3/64 is 576 / 64 = 9
// units.
uint32_t Units(NoteValue value) { return unitsPerWhole * value.numerator / value.denominator; }

// Call it only once the length and the values have been checked: an empty pattern gives 0, by
// which PatternMeter would divide.
uint32_t PatternUnits(const NoteOptions& options) {
    uint32_t units = 0;
    for (size_t i = 0; i < options.patternLength; ++i) {
        units += Units(options.pattern[i]);
    }
    return units;
}

// The meter a pattern of `units` makes, or numerator 0 when none fits it.
Meter PatternMeter(uint32_t units) {
    // A pattern that repeats evenly within a whole note, or fills whole notes exactly, stays in
    // 4/4: 1/8,1/8,1/4 is 96 units and goes twice into 192.
    if (unitsPerWhole % units == 0 || units % unitsPerWhole == 0) {
        return {4, 4, 0, 0};
    }
    constexpr uint32_t quarter = unitsPerWhole / 4;
    constexpr uint32_t eighth = unitsPerWhole / 8;
    // The lengths that divide a whole note are gone by now, so this makes 3, 5, 6 or 7 quarters:
    // 3/4 from 144 units.
    if (units % quarter == 0 && units / quarter <= 7) {
        return {static_cast<uint8_t>(units / quarter), 4, 0, 0};
    }
    // Three eighths are 72 units, no whole number of quarters, and make 3/8. A single eighth has
    // already become 4/4.
    if (units % eighth == 0 && units / eighth % 2 == 1 && units / eighth <= 11) {
        return {static_cast<uint8_t>(units / eighth), 8, 0, 0};
    }
    // Such as 1/8,1/16: 36 units neither divide 192 nor make whole eighths.
    return {0, 0, 0, 0};
}

// `text` from `at` as a decimal number below 256, moving `at` past it.
bool ReadSmallNumber(std::string_view text, size_t& at, uint32_t& number) {
    const size_t start = at;
    number = 0;
    // Three digits at most, so the number cannot overflow however long the text is.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3) {
        number = number * 10 + static_cast<uint32_t>(text[at] - '0');
        ++at;
    }
    // Fails without a digit, from 256 on, and when a fourth digit follows, so 0255 is refused
    // though its value would fit. The limit lets ParsePattern narrow the number to uint8_t
    // unchanged. On failure `at` may still have moved.
    return at > start && number < 256 && (at == text.size() || text[at] < '0' || text[at] > '9');
}

}  // namespace

NoteOptions MelodyOptions() {
    NoteOptions options;
    options.program = 12;
    options.tempo = 100;
    // An eighth note at the division set by default; a caller who changes the division later must
    // set the duration again.
    options.duration = options.division / 2;
    options.velocity = 96;
    options.mapping = NoteMapping::Walk;
    options.scale = ScaleName::MajorPentatonic;
    options.low = 60;
    options.high = 84;
    options.rhythm = Rhythm::Words;
    return options;
}

const char* DescribeOptionError(OptionError error) {
    // In the order of OptionError.
    static const char* const words[] = {
        nullptr,
        "the program is not from 0 to 127",
        "the velocity is not from 1 to 127",
        "the channel is not from 1 to 16",
        "the tempo is not from 1 to 60000000 quarter notes a minute",
        "the ticks per quarter note are not from 1 to 32767",
        "a melody's notes need a duration of at least 1 tick",
        "the note mapping is unknown",
        "the range is not an octave or more of notes from 0 to 127",
        "the scale is unknown",
        "the key is not a note from 0 to 127",
        "the accidentals are neither usual, sharps nor flats",
        "the letter cipher is unknown",
        "the rhythm is unknown",
        "the rhythm pattern has no note values or more than 16",
        "a note value of the rhythm pattern is not 1/N or dotted 3/N with N a power of two up "
        "to 64, nor a triplet 1/3, 1/6, 1/12, 1/24 or 1/48",
        "a note value of the rhythm pattern is not a whole number of ticks at this division",
        "the rhythm pattern's values fill no bar: together they must divide a whole note, or "
        "be whole notes, 2 to 7 quarter notes or an odd number of eighths from 3 to 11",
        "the rhythm pattern is not note values with commas between them, such as 1/8,1/8,1/4",
        "the accompaniment is unknown, or has no key: chords, a bass or a drone need the walk, "
        "a scale or letters as notes",
        "the chords' program is not from 0 to 127",
    };
    // Compares the number of words only, not their order, and relies on ChordProgram being the
    // last error. A new error needs its words at the same place in the table.
    static_assert(std::size(words) == static_cast<size_t>(OptionError::ChordProgram) + 1,
                  "words for every option error");
    const size_t index = static_cast<size_t>(error);
    // None gives null, which callers take as valid options. A number outside the table gets
    // general words instead of a read past its end.
    return index < std::size(words) ? words[index] : "the options are not valid";
}

// Returns the first error found, and the order matters: later checks rely on limits set by earlier
// ones.
OptionError FindOptionError(const NoteOptions& options) {
    if (options.program > 127) {
        return OptionError::Program;
    }
    if (options.velocity < 1 || options.velocity > 127) {
        return OptionError::Velocity;
    }
    if (options.channel < 1 || options.channel > 16) {
        return OptionError::Channel;
    }
    if (options.tempo < 1 || options.tempo > 60000000) {
        return OptionError::Tempo;
    }
    if (options.division < 1 || options.division > 32767) {
        return OptionError::Division;
    }
    if (options.mapping > NoteMapping::Walk) {
        return OptionError::Mapping;
    }
    if (options.duration == 0 && (HasKey(options) || options.rhythm != Rhythm::Even)) {
        return OptionError::Duration;
    }
    // Both ends count, so low + 11 holds twelve notes: 60 to 71 passes, 60 to 70 does not. Notes
    // taken as they are have no range to check.
    if (options.mapping != NoteMapping::AsIs &&
        (options.high > 127 || options.low > 127 || options.high < options.low + 11)) {
        return OptionError::Range;
    }
    if (HasKey(options) && ScaleAt(static_cast<size_t>(options.scale)) == nullptr) {
        return OptionError::Scale;
    }
    if (HasKey(options) && options.key > 127) {
        return OptionError::Key;
    }
    if (options.accidentals > Accidentals::Flats) {
        return OptionError::Accidentals;
    }
    if (options.mapping == NoteMapping::Letters &&
        CipherAt(static_cast<size_t>(options.cipher)) == nullptr) {
        return OptionError::Cipher;
    }
    if (options.rhythm > Rhythm::Pattern) {
        return OptionError::Rhythm;
    }
    if (options.rhythm == Rhythm::Pattern) {
        // Must come before the loops, which read the pattern up to this length.
        if (options.patternLength < 1 || options.patternLength > maxPatternLength) {
            return OptionError::PatternLength;
        }
        // A pass of its own, so that no denominator is 0 when the next loop divides, and a value
        // that isn't allowed is reported before one that misses the ticks.
        for (size_t i = 0; i < options.patternLength; ++i) {
            if (!IsAllowedValue(options.pattern[i])) {
                return OptionError::PatternValue;
            }
        }
        for (size_t i = 0; i < options.patternLength; ++i) {
            const NoteValue value = options.pattern[i];
            // At 96 ticks a quarter, 1/64 is 384 / 64 = 6 ticks. At 100 it is refused, as 400
            // leaves 16 over.
            if (uint32_t{options.division} * 4 * value.numerator % value.denominator != 0) {
                return OptionError::PatternTicks;
            }
        }
        if (PatternMeter(PatternUnits(options)).numerator == 0) {
            return OptionError::PatternBar;
        }
    }
    if (options.accompaniment > Accompaniment::Drone ||
        (options.accompaniment != Accompaniment::None && !HasKey(options))) {
        return OptionError::Accompaniment;
    }
    // The program matters only with an accompaniment; accompanimentsProgram is accepted besides 0
    // to 127.
    if (options.accompaniment != Accompaniment::None && options.chordProgram > 127 &&
        options.chordProgram != accompanimentsProgram) {
        return OptionError::ChordProgram;
    }
    return OptionError::None;
}

const char* CheckOptions(const NoteOptions& options) {
    return DescribeOptionError(FindOptionError(options));
}

// Collects the values in a local array, so a failure leaves the options as they were. Whether the
// values fit the division and fill a bar is not checked here but in FindOptionError.
OptionError ParsePattern(std::string_view text, NoteOptions& options) {
    NoteValue values[maxPatternLength];
    size_t count = 0;
    size_t at = 0;
    while (true) {
        uint32_t numerator = 0;
        uint32_t denominator = 0;
        // Empty text and a comma at the end both fail here, for want of a digit. The end is tested
        // before text[at] is read.
        if (!ReadSmallNumber(text, at, numerator) || at == text.size() || text[at] != '/') {
            return OptionError::PatternSyntax;
        }
        ++at;
        if (!ReadSmallNumber(text, at, denominator)) {
            return OptionError::PatternSyntax;
        }
        // Keeps the write below inside the array. The value too many has been read by now, so bad
        // syntax in it is reported first.
        if (count == maxPatternLength) {
            return OptionError::PatternLength;
        }
        values[count] = {static_cast<uint8_t>(numerator), static_cast<uint8_t>(denominator)};
        if (!IsAllowedValue(values[count])) {
            return OptionError::PatternValue;
        }
        ++count;
        if (at == text.size()) {
            break;
        }
        if (text[at] != ',') {
            return OptionError::PatternSyntax;
        }
        ++at;
    }
    for (size_t i = 0; i < count; ++i) {
        options.pattern[i] = values[i];
    }
    options.patternLength = static_cast<uint8_t>(count);
    options.rhythm = Rhythm::Pattern;
    return OptionError::None;
}

// Exact for values that passed FindOptionError at this division, rounded down for others: 1/12 at
// 96 is 384 / 12 = 32 ticks.
uint32_t ValueTicks(NoteValue value, uint16_t division) {
    return uint32_t{division} * 4 * value.numerator / value.denominator;
}

// Needs options that passed FindOptionError: a pattern that fits no meter has denominator 0, by
// which this would divide.
Meter MeterFor(const NoteOptions& options) {
    Meter meter = {4, 4, 0, 0};
    if (options.rhythm == Rhythm::Pattern) {
        meter = PatternMeter(PatternUnits(options));
    }
    const uint32_t whole = uint32_t{options.division} * 4;
    // Dividing first loses nothing: an odd number of eighths at an odd division would need a value
    // with a fraction of a tick, which is refused. 3/8 at 96 gives beats of 384 / 8 = 48 ticks and
    // bars of 144.
    meter.barTicks = whole / meter.denominator * meter.numerator;
    meter.beatTicks = whole / meter.denominator;
    return meter;
}

}  // namespace tarnwick
