// SPDX-License-Identifier: MIT
// The wide encoder with SSSE3 byte shuffles, for x86 processors that have
// them; the processor is asked once per call.
#include <immintrin.h>

#include <cstring>

#include "midi/ShortNotes.h"

#include "midi/NoteEncoding.h"

namespace tarnwick {

namespace {

// For every set of notes among eight entries (bit i: entry i is a note),
// the byte shuffle that moves the notes' keys, in order, to the front of the
// low half and their deltas to the front of the high half.
struct CompactTable {
    alignas(16) uint8_t masks[256][16];
    uint8_t counts[256];

    constexpr CompactTable() : masks(), counts() {
        for (int bits = 0; bits < 256; ++bits) {
            int count = 0;
            for (int i = 0; i < 8; ++i) {
                if ((bits >> i) & 1) {
                    masks[bits][count] = static_cast<uint8_t>(i);
                    masks[bits][8 + count] = static_cast<uint8_t>(8 + i);
                    ++count;
                }
            }
            for (int j = count; j < 8; ++j) {
                masks[bits][j] = 0x80;
                masks[bits][8 + j] = 0x80;
            }
            counts[bits] = static_cast<uint8_t>(count);
        }
    }
};

constexpr CompactTable compactTable;

// For each pair of packed notes, the byte shuffle that spreads them over
// two eight-byte notes: the delta (from the high half) at byte 0, the key
// (from the low half) at the note-on's and the note-off's key; the other
// bytes 0x80, which the shuffle zeroes for the template to fill.
struct SpreadMasks {
    static constexpr int notesPerMask = 16 / shortNoteSize;
    alignas(16) uint8_t masks[8 / notesPerMask][16];

    constexpr SpreadMasks() : masks() {
        for (int pair = 0; pair < 8 / notesPerMask; ++pair) {
            for (int k = 0; k < notesPerMask; ++k) {
                const int entry = notesPerMask * pair + k;
                for (size_t j = 0; j < shortNoteSize; ++j) {
                    uint8_t from = 0x80;
                    if (j == 0) {
                        from = static_cast<uint8_t>(8 + entry);
                    } else if (j == noteOnKeyOffset || j == shortOffKeyOffset) {
                        from = static_cast<uint8_t>(entry);
                    }
                    masks[pair][shortNoteSize * k + j] = from;
                }
            }
        }
    }
};

constexpr SpreadMasks spreadMasks;
static_assert(SpreadMasks::notesPerMask == 2, "two eight-byte notes fill a 16-byte store");

// One note after `pending` ticks of rest.
uint8_t* PutNote(uint8_t* out, uint64_t note, uint8_t key, uint32_t pending) {
    // x86 is little-endian: byte i of the note is bits 8i..8i+7.
    note |= static_cast<uint64_t>(key) << (8 * noteOnKeyOffset) |
            static_cast<uint64_t>(key) << (8 * shortOffKeyOffset);
    if (pending >= 0x80) {
        // The note's first byte lands on the delta's last.
        out = PutVarLen(out, pending) - 1;
        note |= *out;
    } else {
        note |= pending;
    }
    std::memcpy(out, &note, sizeof note);
    return out + sizeof note;
}

// Entries one by one, for the groups the wide step leaves alone: several
// rests in a row, or a rest carried in from elsewhere.
const uint8_t* PutEntries(const uint8_t* in, size_t count, uint8_t*& out, uint32_t& pending,
                          uint64_t note, uint8_t ticks) {
    for (const uint8_t* const stop = in + count; in != stop; ++in) {
        if (*in == restEntry) {
            pending = AddTicks(pending, ticks);
        } else {
            out = PutNote(out, note, *in, pending);
            pending = 0;
        }
    }
    return in;
}

// Eight entries whose keys are bytes 0..7 of `entries` and the deltas of
// their notes bytes 8..15; bit i of `noteBits` is set if entry i is a note.
__attribute__((target("ssse3"))) inline uint8_t* PutEight(uint8_t* out, __m128i entries,
                                                          unsigned noteBits,
                                                          const __m128i (&spread)[4],
                                                          __m128i notePair) {
    const __m128i packed = _mm_shuffle_epi8(
        entries, _mm_load_si128(reinterpret_cast<const __m128i*>(compactTable.masks[noteBits])));
    for (int pair = 0; pair < 4; ++pair) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * pair),
                         _mm_or_si128(_mm_shuffle_epi8(packed, spread[pair]), notePair));
    }
    return out + 8 * compactTable.counts[noteBits];
}

// What every step of one run shares.
struct StepConstants {
    __m128i restBytes;
    __m128i ticksBytes;
    __m128i notePair;
    __m128i spread[4];
    uint64_t note;
    uint8_t ticks;
};

// One step of `width` entries, 16 or 8. The step needs at most one rest
// before each note, so that its delta is 0 or `ticks`; other steps go entry
// by entry. For example, eight entries 41 FF 42 43 44 FF 45 46 (FF a rest)
// with ticks 06 and velocity 7F:
//   rests        00 FF 00 00 00 FF 00 00   restBits 0b00100010
//   rest before  00 00 06 00 00 00 06 00   the deltas, rests shifted by one
//   packed       41 42 43 44 45 46 | 00 06 00 00 06 00   keys, then deltas
//   spread, or-ed with the template 00 90 00 7F 06 80 00 00, two a store:
//                00 90 41 7F 06 80 41 00  06 90 42 7F 06 80 42 00 ...
// and the step ends with no rest pending, as the last entry is a note.
template <int width>
__attribute__((target("ssse3"), always_inline)) inline void PutStep(const StepConstants& c,
                                                                    const uint8_t*& in,
                                                                    uint8_t*& out,
                                                                    uint32_t& pending) {
    const __m128i keys = width == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(in))
                                     : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
    const __m128i rests = _mm_cmpeq_epi8(keys, c.restBytes);
    const unsigned restBits =
        static_cast<unsigned>(_mm_movemask_epi8(rests)) & ((1u << width) - 1);
    const unsigned restBefore = restBits << 1 | (pending != 0 ? 1u : 0u);
    if ((pending != 0 && pending != c.ticks) || (restBits & restBefore) != 0) {
        in = PutEntries(in, width, out, pending, c.note, c.ticks);
        return;
    }
    const __m128i restInFront =
        _mm_or_si128(_mm_slli_si128(rests, 1), _mm_cvtsi32_si128(pending != 0 ? 0xFF : 0));
    const __m128i deltas = _mm_and_si128(restInFront, c.ticksBytes);
    out = PutEight(out, _mm_unpacklo_epi64(keys, deltas), ~restBits & 0xFF, c.spread, c.notePair);
    if (width == 16) {
        out = PutEight(out, _mm_unpackhi_epi64(keys, deltas), (~restBits >> 8) & 0xFF, c.spread,
                       c.notePair);
    }
    pending = (restBits >> (width - 1)) != 0 ? c.ticks : 0;
    in += width;
}

__attribute__((target("ssse3"))) NoteRun EncodeSSSE3(NoteRun run, const uint8_t* end,
                                                     uint64_t note, uint8_t ticks) {
    const __m128i* const masks = reinterpret_cast<const __m128i*>(spreadMasks.masks);
    const StepConstants constants = {
        _mm_set1_epi8(static_cast<char>(restEntry)),
        _mm_set1_epi8(static_cast<char>(ticks)),
        _mm_set1_epi64x(static_cast<long long>(note)),
        {_mm_load_si128(masks), _mm_load_si128(masks + 1), _mm_load_si128(masks + 2),
         _mm_load_si128(masks + 3)},
        note,
        ticks,
    };
    const uint8_t* in = run.in;
    uint8_t* out = run.out;
    uint32_t pending = run.pending;
    while (end - in >= 16) {
        PutStep<16>(constants, in, out, pending);
    }
    if (end - in >= 8) {
        PutStep<8>(constants, in, out, pending);
    }
    return {in, out, pending};
}

}  // namespace

NoteRun EncodeShortNotes(NoteRun run, const uint8_t* end, const uint8_t* noteTemplate,
                         uint8_t ticks) {
    if (!__builtin_cpu_supports("ssse3")) {
        return run;
    }
    uint64_t note;
    std::memcpy(&note, noteTemplate, sizeof note);
    return EncodeSSSE3(run, end, note, ticks);
}

}  // namespace tarnwick
