// SPDX-License-Identifier: MIT
#include "core/NoteMapping.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace tarnwick {

namespace {

constexpr int octave = 12;
constexpr uint8_t highestNote = 127;
// Byte 97, 'a', plays a scale's first note, so that "abc" climbs it.
constexpr int firstScaleByte = 'a';

// Bit s set: the note s semitones above the key's note is in the scale.
constexpr uint16_t StepBits(std::initializer_list<int> steps) {
    uint16_t bits = 0;
    for (int step : steps) {
        bits = static_cast<uint16_t>(bits | 1u << step);
    }
    return bits;
}

// Every scale, at the index of its ScaleName.
constexpr ScaleInfo scaleTable[] = {
    {ScaleName::Major, "major", StepBits({0, 2, 4, 5, 7, 9, 11}), Tonality::Major},
    // The natural minor.
    {ScaleName::Minor, "minor", StepBits({0, 2, 3, 5, 7, 8, 10}), Tonality::Minor},
    {ScaleName::MajorPentatonic, "major-pentatonic", StepBits({0, 2, 4, 7, 9}), Tonality::Major},
    {ScaleName::MinorPentatonic, "minor-pentatonic", StepBits({0, 3, 5, 7, 10}), Tonality::Minor},
    {ScaleName::Blues, "blues", StepBits({0, 3, 5, 6, 7, 10}), Tonality::Minor},
    // No key of its own: written as the key's major.
    {ScaleName::Chromatic, "chromatic", StepBits({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
     Tonality::Major},
};
constexpr size_t scaleRows = sizeof scaleTable / sizeof scaleTable[0];

constexpr bool EachAtItsIndex() {
    for (size_t i = 0; i < scaleRows; ++i) {
        if (static_cast<size_t>(scaleTable[i].scale) != i) {
            return false;
        }
    }
    return true;
}
static_assert(EachAtItsIndex(), "each scale's row at the index of its ScaleName");

// Whether NoteForByte is the identity up to 127, then 127 lower, and 127
// for the last byte.
constexpr bool CopiesAreNoteForByte() {
    for (int b = 0; b < 256; ++b) {
        if (NoteForByte(static_cast<uint8_t>(b)) != (b < 128 ? b : b < 255 ? b - 127 : 127)) {
            return false;
        }
    }
    return true;
}

// Every note 0..127 moved by octaves into low..high, at least an octave
// wide: below, each note takes the place of the one an octave up; above,
// that of the one an octave down.
struct FoldedNotes {
    uint8_t notes[highestNote + 1];

    FoldedNotes(int low, int high) : notes() {
        for (int note = 0; note <= highestNote; ++note) {
            notes[note] = static_cast<uint8_t>(note);
        }
        for (int note = low - 1; note >= 0; --note) {
            notes[note] =
                note + octave >= low ? static_cast<uint8_t>(note + octave) : notes[note + octave];
        }
        for (int note = high + 1; note <= highestNote; ++note) {
            notes[note] =
                note - octave <= high ? static_cast<uint8_t>(note - octave) : notes[note - octave];
        }
    }
};

// Every cipher, at the index of its Cipher.
constexpr CipherInfo cipherTable[] = {
    {Cipher::German, "german"},
    {Cipher::French, "french"},
};
constexpr size_t cipherRows = sizeof cipherTable / sizeof cipherTable[0];

constexpr RhythmInfo rhythmTable[] = {
    {Rhythm::Even, "even"},
    {Rhythm::Words, "words"},
};
constexpr size_t rhythmRows = sizeof rhythmTable / sizeof rhythmTable[0];

// Sharps of each major key by its pitch class, as usually written; the
// keys written either way (F sharp or G flat) as sharps here.
constexpr int8_t usualSharps[octave] = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};

// A table's row `index`, or null past its end; the row named `name`.
template <typename Row, size_t rows>
const Row* RowAt(const Row (&table)[rows], size_t index) {
    return index < rows ? &table[index] : nullptr;
}

template <typename Row, size_t rows>
const Row* RowNamed(const Row (&table)[rows], std::string_view name) {
    for (const Row& row : table) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

const size_t scaleCount = scaleRows;
const size_t cipherCount = cipherRows;
const size_t rhythmCount = rhythmRows;

const ScaleInfo* ScaleAt(size_t index) { return RowAt(scaleTable, index); }

std::optional<ScaleName> FindScale(std::string_view name) {
    const ScaleInfo* row = RowNamed(scaleTable, name);
    return row != nullptr ? std::optional<ScaleName>(row->scale) : std::nullopt;
}

const CipherInfo* CipherAt(size_t index) { return RowAt(cipherTable, index); }

std::optional<Cipher> FindCipher(std::string_view name) {
    const CipherInfo* row = RowNamed(cipherTable, name);
    return row != nullptr ? std::optional<Cipher>(row->cipher) : std::nullopt;
}

const RhythmInfo* RhythmAt(size_t index) { return RowAt(rhythmTable, index); }

std::optional<Rhythm> FindRhythm(std::string_view name) {
    const RhythmInfo* row = RowNamed(rhythmTable, name);
    return row != nullptr ? std::optional<Rhythm>(row->rhythm) : std::nullopt;
}

uint8_t NearestNote(int pitchClass, int near, int low, int high) {
    int up = ((pitchClass - near) % octave + octave) % octave;
    int note = near + (up <= octave / 2 ? up : up - octave);
    while (note < low) {
        note += octave;
    }
    while (note > high) {
        note -= octave;
    }
    return static_cast<uint8_t>(note);
}

KeySignature KeySignatureFor(const NoteOptions& options) {
    const bool minor = scaleTable[static_cast<size_t>(options.scale)].tonality == Tonality::Minor;
    // A minor key has the signature of the major key three semitones up.
    const int major = (options.key + (minor ? 3 : 0)) % octave;
    int sharps = usualSharps[major];
    if (options.accidentals == Accidentals::Sharps && sharps < 0 && sharps + octave <= 7) {
        sharps += octave;
    } else if (options.accidentals == Accidentals::Flats && sharps > 0 && sharps - octave >= -7) {
        sharps -= octave;
    }
    return {static_cast<int8_t>(sharps), minor};
}

int ScaleNotes(const NoteOptions& options, uint8_t* notes) {
    const uint16_t steps = scaleTable[static_cast<size_t>(options.scale)].steps;
    const int key = options.key % octave;
    int count = 0;
    for (int note = options.low; note <= options.high; ++note) {
        if ((steps >> ((note - key + octave) % octave) & 1) != 0) {
            notes[count++] = static_cast<uint8_t>(note);
        }
    }
    // An octave of range holds every step of the scale: count >= 5.
    return count;
}

NoteMap::NoteMap(const NoteOptions& options) : notes() {
    switch (options.mapping) {
    case NoteMapping::AsIs:
        for (int b = 0; b < 256; ++b) {
            notes[b] = NoteForByte(static_cast<uint8_t>(b));
        }
        break;
    case NoteMapping::Range: {
        // NoteForByte in copies: bytes below 128 are their own notes, the
        // others 127 lower, and the last is 127.
        const FoldedNotes folded(options.low, options.high);
        static_assert(CopiesAreNoteForByte(), "the copies below are NoteForByte");
        std::memcpy(notes, folded.notes, 128);
        std::memcpy(notes + 128, folded.notes + 1, 127);
        notes[255] = folded.notes[127];
        break;
    }
    case NoteMapping::Scale: {
        uint8_t inScale[highestNote + 1];
        const int count = ScaleNotes(options, inScale);
        // Byte b plays number (b - 'a') mod count, counted up from byte 0:
        // the first `count` bytes, then copies of them, each twice the last.
        int index = ((-firstScaleByte) % count + count) % count;
        const size_t period = static_cast<size_t>(count);
        for (size_t b = 0; b < period && b < 256; ++b) {
            notes[b] = inScale[index];
            index = index + 1 == count ? 0 : index + 1;
        }
        for (size_t filled = period; filled < 256; filled *= 2) {
            std::memcpy(notes + filled, notes, filled < 256 - filled ? filled : 256 - filled);
        }
        break;
    }
    case NoteMapping::Letters:
    case NoteMapping::Walk:
        // A note of theirs depends on the one before: Melody plays them.
        break;
    }
    notes[restByte] = MIDIFileWriter::rest;
}

}  // namespace tarnwick
