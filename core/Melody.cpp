// SPDX-License-Identifier: MIT
#include "core/Melody.h"

#include <cstring>

namespace tarnwick {

namespace {

// Prepares the tables that PlayMelodyWith reads for each note, so that its loop has little left to
// decide. MelodyByte::Of sorts one byte for every mapping, and GapCounts packs what a byte adds
// between two notes. Unless built for size, MelodyBytes holds both for all 256 bytes at compile
// time, and the MelodyPlan constructor copies the rows its mapping needs; built for size, the
// constructor sorts the bytes itself. It then adds what depends on the options: velocities,
// lengths, rests and, for Walk and Letters, a table that leads from one pitch to the next.
uint32_t Saturated(uint64_t ticks) {
    return ticks < maxDuration ? static_cast<uint32_t>(ticks) : maxDuration;
}

}  // namespace

constexpr MelodyByte MelodyByte::Of(uint8_t b, const ByteInfo& info) {
    // Each kind's flags, in the order of ByteKind.
    constexpr uint8_t kindFlags[] = {noteFlag,  spaceFlag, spaceFlag | stopFlag,
                                     pauseFlag, stopFlag,  0};
    // The flags are looked up by the kind's own value, so a new kind needs its entry at the same
    // position.
    static_assert(sizeof kindFlags == static_cast<size_t>(ByteKind::Silent) + 1, "every kind");
    const uint8_t base = info.letter != 0 ? static_cast<uint8_t>(info.letter) : b;
    MelodyByte byte{};
    byte.flags = kindFlags[static_cast<size_t>(info.kind)] | (info.capital ? capitalFlag : 0);
    // Only the low three bits choose the move: 'a' is 97 and 'i' is 105, both 1 here, so they move
    // alike.
    byte.walk = walkMoves[base & 7];
    byte.folded = base;
    for (int cipher = 0; cipher < 2; ++cipher) {
        byte.letters[cipher] =
            static_cast<int8_t>(LetterClass(info.letter, static_cast<Cipher>(cipher)));
    }
    // Only a letter has a name.
    byte.letterFlags =
        byte.letters[0] < 0 ? static_cast<uint8_t>(byte.flags & ~noteFlag) : byte.flags;
    return byte;
}

constexpr GapCounts::GapCounts() : byFlags() {
    for (size_t each = 0; each < MelodyByte::flagValues; ++each) {
        // Spaces take bits 0 to 20, pauses 21 to 41 and stops 42 to 62, so one addition counts all
        // three. Flags 20, a space and a stop, give 1 + 2^42. A field would spill into the next
        // only after 2,097,151 bytes. Bit 63 marks a note and is tested, not summed.
        byFlags[each] = ((each & MelodyByte::noteFlag) != 0 ? noteCount : 0) |
                        ((each & MelodyByte::spaceFlag) != 0 ? 1 : 0) |
                        uint64_t{(each & MelodyByte::pauseFlag) != 0 ? 1u : 0u} << pauseShift |
                        uint64_t{(each & MelodyByte::stopFlag) != 0 ? 1u : 0u} << stopShift;
    }
}

namespace {

constexpr GapCounts gapCountsByFlags;

#if !defined(__OPTIMIZE_SIZE__)
// Every byte's, worked out by the compiler, so that a call copies them.
struct MelodyBytes {
    uint8_t flags[256];
    uint8_t letterFlags[256];
    int8_t walk[256];
    int8_t letters[2][256];
    uint64_t counts[256];
    uint64_t letterCounts[256];
    // The bytes that fold to another in Scale, the bytes they fold to, and
    // how many.
    uint8_t foldingBytes[96];
    uint8_t foldedTo[96];
    size_t foldingCount;

    constexpr MelodyBytes()
        : flags(),
          letterFlags(),
          walk(),
          letters(),
          counts(),
          letterCounts(),
          foldingBytes(),
          foldedTo(),
          foldingCount(0) {
        for (int b = 0; b < 256; ++b) {
            const MelodyByte byte =
                MelodyByte::Of(static_cast<uint8_t>(b), ClassifyByte(static_cast<uint8_t>(b)));
            flags[b] = byte.flags;
            letterFlags[b] = byte.letterFlags;
            walk[b] = byte.walk;
            letters[0][b] = byte.letters[0];
            letters[1][b] = byte.letters[1];
            counts[b] = gapCountsByFlags.byFlags[byte.flags];
            // In Letters a note byte that is no letter has to add to the gap instead of ending it,
            // hence counts from letterFlags.
            letterCounts[b] = gapCountsByFlags.byFlags[byte.letterFlags];
            if (byte.folded != b) {
                // This runs only at compile time, so more than 96 folding bytes would stop the
                // build rather than write past the arrays.
                foldingBytes[foldingCount] = static_cast<uint8_t>(b);
                foldedTo[foldingCount++] = byte.folded;
            }
        }
    }
};
constexpr MelodyBytes melodyBytes;
#endif

}  // namespace

namespace {

// With a stride of 5, index 3 owns places 15 to 19 around 17. A move of 3 would lead to 20, which
// belongs to index 4, and so to a wrong note.
constexpr bool MovesFitPlaces() {
    for (const int8_t move : walkMoves) {
        if (move < -longestWalkMove || move > longestWalkMove) {
            return false;
        }
    }
    return true;
}
static_assert(MovesFitPlaces(), "the walk's places hold every move");
// The cipher's value is used directly as the row's index.
static_assert(static_cast<int>(Cipher::German) == 0 && static_cast<int>(Cipher::French) == 1,
              "a row of letters for each cipher");

}  // namespace

MelodyPlan::MelodyPlan(const NoteOptions& options)
    : meter(MeterFor(options)),
      spaceTicks(options.rhythm == Rhythm::Even ? Saturated(options.duration) : 0),
      firstNote(NearestNote(options.key % 12, (options.low + options.high) / 2, options.low,
                            options.high)) {
    // The bits of `mix` add up, so a capital on a bar's first beat gets the accent twice. The
    // floor of 1 matters because MIDI reads a note-on with velocity 0 as a note-off.
    for (unsigned mix = 0; mix < 8; ++mix) {
        const int accents = ((mix & barDynamics) != 0 ? accentVelocity : 0) +
                            ((mix & capitalDynamics) != 0 ? accentVelocity : 0);
        const int softening = (mix & phraseEndDynamics) != 0 ? phraseEndSoftening : 0;
        velocities[mix] =
            static_cast<uint8_t>(std::clamp(options.velocity + accents - softening, 1, 127));
    }
    const bool pattern = options.rhythm == Rhythm::Pattern;
    // The other rhythms are treated as a pattern of one value, so the tables below serve all of
    // them. A Pattern rhythm needs at least one value, as patternTicks[0] is read further down.
    const size_t count = pattern ? options.patternLength : 1;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t noteTicks = pattern ? ValueTicks(options.pattern[i], options.division)
                                           : Saturated(options.duration);
        // In the Words rhythm a word's last note lasts twice as long: a duration of 96 gives 192.
        // Widening first keeps the doubling from wrapping before it is capped.
        const uint32_t endTicks =
            options.rhythm == Rhythm::Words ? Saturated(uint64_t{options.duration} * 2) : noteTicks;
        patternTicks[i][0] = endTicks;
        patternTicks[i][1] = noteTicks;
        // The last value leads back to the first, which spares the loop a modulo: three values
        // give 1, 2, 0.
        nextValue[i] = static_cast<uint8_t>(i + 1 == count ? 0 : i + 1);
    }
    // Indexed by the flags of the byte after the note. The next note is 1 byte on inside a word, 2
    // after a single space, and 3 when a space and one other byte lie between.
    for (size_t after = 0; after < flagValues; ++after) {
        const bool inWord = (after & noteFlag) != 0;
        ticks[after] = patternTicks[0][inWord ? 1 : 0];
        restAfter[after] = inWord ? 0 : spaceTicks;
        advance[after] = inWord ? 1 : after == spaceFlag ? 2 : 3;
    }
    // A pause and a space: a beat's rest but in the even rhythm.
    if (options.rhythm != Rhythm::Even) {
        // Has to follow the loop, which has just put the plain rest here.
        restAfter[pauseFlag] = meter.beatTicks;
    }
    // A pause's beat is not tested here: outside the even rhythm, the loops that rely on this flag
    // refuse a note followed by a pause.
    oneByteTimes = spaceTicks <= maxOneByteVarLen;
    for (size_t i = 0; i < count; ++i) {
        oneByteTimes = oneByteTimes && patternTicks[i][0] <= maxOneByteVarLen &&
                       patternTicks[i][1] <= maxOneByteVarLen;
    }
    const NoteMapping mapping = options.mapping;
    const bool letters = mapping == NoteMapping::Letters;
    const size_t cipher = static_cast<size_t>(options.cipher);
#if defined(__OPTIMIZE_SIZE__)
    // Built for size: each byte classified here, without tables of them.
    gapCounts = gapCountsByFlags.byFlags;
    const NoteMap map(options);
    for (int b = 0; b < 256; ++b) {
        const MelodyByte byte = MelodyByte::Of(static_cast<uint8_t>(b), InfoFor(b));
        flags[b] = letters ? byte.letterFlags : byte.flags;
        // Only Scale folds; AsIs and Range look up the byte itself.
        const uint8_t scaleByte = mapping == NoteMapping::Scale ? byte.folded : b;
        values[b] = mapping == NoteMapping::Walk ? byte.walk
                    : letters                    ? byte.letters[cipher]
                                                 : static_cast<int8_t>(map.notes[scaleByte]);
    }
#else
    std::memcpy(flags, letters ? melodyBytes.letterFlags : melodyBytes.flags, sizeof flags);
    // Points into constant tables, so the plan owns nothing. The choice must match the flags
    // copied above, or a gap would end at a byte that is no note.
    gapCounts = letters ? melodyBytes.letterCounts : melodyBytes.counts;
    if (mapping == NoteMapping::Walk) {
        std::memcpy(values, melodyBytes.walk, sizeof values);
    } else if (letters) {
        std::memcpy(values, melodyBytes.letters[cipher], sizeof values);
    } else {
        const NoteMap map(options);
        std::memcpy(values, map.notes, sizeof values);
        // A scale's letters play as their small base letters.
        for (size_t i = 0; mapping == NoteMapping::Scale && i < melodyBytes.foldingCount; ++i) {
            // Overwrites what the copy above put there, so it has to come after it.
            values[melodyBytes.foldingBytes[i]] =
                static_cast<int8_t>(map.notes[melodyBytes.foldedTo[i]]);
        }
    }
#endif
    // A choice, not a look-up, so that the compiler can do it in wide steps.
    const uint8_t capitalVelocity = velocities[capitalDynamics];
    const uint8_t plainVelocity = velocities[0];
    const uint8_t capitalBarVelocity = velocities[capitalDynamics | barDynamics];
    const uint8_t barVelocity = velocities[barDynamics];
    for (int b = 0; b < 256; ++b) {
        // Reads the plan's own flags, which therefore have to be filled by now.
        const bool capital = (flags[b] & capitalFlag) != 0;
        noteVelocities[b] = capital ? capitalVelocity : plainVelocity;
        barVelocities[b] = capital ? capitalBarVelocity : barVelocity;
    }
    // The two pitch tables share a union, so only the one for this mapping is filled. The pitch
    // types for the others may hold its address but must not read it.
    switch (mapping) {
    case NoteMapping::Walk: {
        uint8_t inScale[128];
        const int notes = ScaleNotes(options, inScale);
        for (int index = 0; index < notes; ++index) {
            // The middle of the index's five places, so that adding a move from -2 to 2 stays
            // among them: index 3 has 17.
            const int place = walkStride * index + longestWalkMove;
            places.note[place] = inScale[index];
            for (int move = -longestWalkMove; move <= longestWalkMove; ++move) {
                const int to = index + move;
                // Turning back at the range's ends.
                const int next = to >= 0 && to < notes ? to : index - move;
                places.next[place + move] =
                    static_cast<uint16_t>(walkStride * next + longestWalkMove);
            }
            // The walk starts from this place, so the first note played is already one move away
            // from firstNote.
            if (inScale[index] == firstNote) {
                firstPlace = static_cast<uint16_t>(place);
            }
        }
        break;
    }
    case NoteMapping::Letters: {
        // The nearest note of each class lies from 5 below to 6 above
        // (upward on a tritone), then moved an octave into the range, which
        // is at least one wide.
        const int low = options.low;
        const int high = options.high;
        const auto fold = [low, high](int note) {
            // One octave is enough: the lowest candidate, `low` - 5, becomes `low` + 7, which is
            // in a range an octave wide.
            return static_cast<uint8_t>(note < low ? note + 12 : note > high ? note - 12 : note);
        };
        uint8_t* const lowest = letterNotes[low];
        // Only 12 of the 16 columns are used; clearing the rest gives the whole-row copies below
        // defined bytes.
        std::memset(lowest, 0, letterRow);
        for (int note = low - 5; note <= low + 6; ++note) {
            // Twelve notes in a row hit each class once. Adding 12 keeps the index positive for a
            // small `low`: -3 gives class 9.
            lowest[(note + 12) % 12] = fold(note);
        }
        // Each row is the one below but for one class, whose note 6 above
        // takes the place of the one 6 below.
        size_t newClass = static_cast<size_t>(low + 6) % 12;
        // The copy is right because fold looks only at the candidate note, not at the row. Row 70
        // covers 65 to 76 and row 71 covers 66 to 77, so only class 5 changes, from 65 to 77.
        for (int note = low + 1; note <= high; ++note) {
            newClass = newClass == 11 ? 0 : newClass + 1;
            std::memcpy(letterNotes[note], letterNotes[note - 1], letterRow);
            letterNotes[note][newClass] = fold(note + 6);
        }
        break;
    }
    // The other mappings have the note itself in `values`.
    default:
        break;
    }
}

}  // namespace tarnwick
