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
    uint8_t bytes[256];  // the notes' bytes, eight for each

    constexpr CompactTable() : masks(), bytes() {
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
            bytes[bits] = static_cast<uint8_t>(count * shortNoteSize);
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

// Where the entries one by one left the output and the rest pending; two
// words, so that they come back in registers and the wide loop's own stay
// there too.
struct Carry {
    uint8_t* out;
    uint32_t pending;
};

// Entries one by one, for the groups the wide step leaves alone: several
// rests in a row, or a rest carried in from elsewhere.
[[gnu::noinline]] Carry PutEntries(const uint8_t* in, size_t count, Carry carry, uint64_t note,
                                   uint8_t ticks) {
    for (const uint8_t* const stop = in + count; in != stop; ++in) {
        if (*in == restEntry) {
            carry.pending = AddTicks(carry.pending, ticks);
        } else {
            carry.out = PutNote(carry.out, note, *in, carry.pending);
            carry.pending = 0;
        }
    }
    return carry;
}

// Eight entries whose keys are bytes 0..7 of `entries` and the deltas of
// their notes bytes 8..15; bit i of `noteBits` is set if entry i is a note.
__attribute__((target("ssse3"), always_inline)) inline uint8_t* PutEight(
    uint8_t* out, __m128i entries, unsigned noteBits, const __m128i (&spread)[4],
    __m128i notePair) {
    const __m128i packed = _mm_shuffle_epi8(
        entries, _mm_load_si128(reinterpret_cast<const __m128i*>(compactTable.masks[noteBits])));
    for (int pair = 0; pair < 4; ++pair) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * pair),
                         _mm_or_si128(_mm_shuffle_epi8(packed, spread[pair]), notePair));
    }
    return out + compactTable.bytes[noteBits];
}

// What every step of one run shares.
struct StepConstants {
    __m128i restBytes;
    __m128i ticksBytes;
    // Byte j: j rests' ticks, or 0xFF where they take more than a byte.
    __m128i runTicks;
    __m128i notePair;
    __m128i spread[4];
    uint64_t note;
    uint8_t ticks;
};

// The rest in front of the next entry: `carried`, or the one entry's before
// it if that was a rest.
__attribute__((target("ssse3"), always_inline)) inline uint32_t Pending(__m128i before,
                                                                       uint32_t carried,
                                                                       uint8_t ticks) {
    return carried != 0 ? carried : _mm_movemask_epi8(before) >> 15 != 0 ? ticks : 0;
}

// Where a run counts `shift` rests, the run `shift` entries before it joins.
template <int shift>
__attribute__((target("ssse3"), always_inline)) inline __m128i JoinRuns(__m128i run) {
    const __m128i whole = _mm_cmpeq_epi8(run, _mm_set1_epi8(static_cast<char>(shift)));
    return _mm_add_epi8(run, _mm_and_si128(whole, _mm_slli_si128(run, shift)));
}

// Where PutRuns left the output, null if it put nothing, and the rests
// after the last note; two words, which come back in registers.
struct RunsPut {
    uint8_t* out;
    uint32_t restsAfter;
};

// Sixteen entries with runs of rests in front of notes, `pending` ticks of
// rest before them, as long as each run's ticks take one byte: each entry's
// run of rests up to it counted by doubling (a run that is all rests so far
// takes in the rests before), the runs' ticks looked up. Out of line, so
// that the common steps keep their registers.
[[gnu::noinline, gnu::target("ssse3")]] RunsPut PutRuns(const StepConstants& c, __m128i keys,
                                                        __m128i rests, uint8_t* out,
                                                        uint32_t pending) {
    if (c.ticks == 0 || pending % c.ticks != 0 || pending / c.ticks > 15) {
        return {nullptr, 0};
    }
    const int restsBefore = static_cast<int>(pending / c.ticks);
    __m128i run = _mm_and_si128(rests, _mm_set1_epi8(1));
    run = JoinRuns<1>(run);
    run = JoinRuns<2>(run);
    run = JoinRuns<4>(run);
    run = JoinRuns<8>(run);
    const __m128i fromStart =
        _mm_cmpeq_epi8(run, _mm_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));
    run = _mm_add_epi8(run,
                       _mm_and_si128(fromStart, _mm_set1_epi8(static_cast<char>(restsBefore))));
    const __m128i runInFront =
        _mm_or_si128(_mm_slli_si128(run, 1), _mm_cvtsi32_si128(restsBefore));
    // Past 15 rests the lookup would wrap: such a note goes entry by entry.
    const __m128i tooLong = _mm_cmpgt_epi8(runInFront, _mm_set1_epi8(15));
    const __m128i deltas = _mm_shuffle_epi8(c.runTicks, runInFront);
    if (_mm_movemask_epi8(_mm_andnot_si128(rests, _mm_or_si128(tooLong, deltas))) != 0) {
        return {nullptr, 0};
    }
    const unsigned noteBits = ~static_cast<unsigned>(_mm_movemask_epi8(rests));
    out = PutEight(out, _mm_unpacklo_epi64(keys, deltas), noteBits & 0xFF, c.spread, c.notePair);
    out = PutEight(out, _mm_unpackhi_epi64(keys, deltas), (noteBits >> 8) & 0xFF, c.spread,
                   c.notePair);
    return {out, static_cast<uint32_t>(_mm_extract_epi16(run, 7)) >> 8};
}

// One step of `width` entries, 16 or 8. The step needs at most one rest
// before each note, so that its delta is 0 or `ticks`; other steps go entry
// by entry. `before` holds, in its last byte, whether the entry before the
// step was a rest (FF) or not (00), and `carried` a rest other than that
// one entry's: none, or longer. For example, eight entries 41 FF 42 43 44
// FF 45 46 (FF a rest) with ticks 06 and velocity 7F:
//   rests        00 FF 00 00 00 FF 00 00   the notes' bits 0b11011101
//   rest before  00 00 06 00 00 00 06 00   the deltas, rests shifted by one
//   packed       41 42 43 44 45 46 | 00 06 00 00 06 00   keys, then deltas
//   spread, or-ed with the template 00 90 00 7F 06 80 00 00, two a store:
//                00 90 41 7F 06 80 41 00  06 90 42 7F 06 80 42 00 ...
template <int width>
__attribute__((target("ssse3"), always_inline)) inline void PutStep(const StepConstants& c,
                                                                    const uint8_t*& in,
                                                                    uint8_t*& out,
                                                                    __m128i& before,
                                                                    uint32_t& carried) {
    const __m128i keys = width == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(in))
                                     : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
    const __m128i rests = _mm_cmpeq_epi8(keys, c.restBytes);
    const __m128i restInFront = _mm_alignr_epi8(rests, before, 15);
    if (carried != 0 || _mm_movemask_epi8(_mm_and_si128(rests, restInFront)) != 0) {
        if (width == 16) {
            const RunsPut put = PutRuns(c, keys, rests, out, Pending(before, carried, c.ticks));
            if (put.out != nullptr) {
                out = put.out;
                carried = put.restsAfter > 1 ? put.restsAfter * c.ticks : 0;
                before = put.restsAfter == 1 ? _mm_set1_epi8(-1) : _mm_setzero_si128();
                in += 16;
                return;
            }
        }
        const Carry carry =
            PutEntries(in, width, Carry{out, Pending(before, carried, c.ticks)}, c.note, c.ticks);
        out = carry.out;
        // A note last, or one rest, is where the wide step can go on.
        carried = carry.pending == c.ticks ? 0 : carry.pending;
        before = carry.pending == c.ticks ? _mm_set1_epi8(-1) : _mm_setzero_si128();
        in += width;
        return;
    }
    const unsigned noteBits = ~static_cast<unsigned>(_mm_movemask_epi8(rests));
    const __m128i deltas = _mm_and_si128(restInFront, c.ticksBytes);
    out = PutEight(out, _mm_unpacklo_epi64(keys, deltas), noteBits & 0xFF, c.spread, c.notePair);
    if (width == 16) {
        out = PutEight(out, _mm_unpackhi_epi64(keys, deltas), (noteBits >> 8) & 0xFF, c.spread,
                       c.notePair);
        before = rests;
    } else {
        before = _mm_slli_si128(rests, 8);
    }
    in += width;
}

__attribute__((target("ssse3"))) NoteRun EncodeSSSE3(NoteRun run, const uint8_t* end,
                                                     uint64_t note, uint8_t ticks) {
    const __m128i* const masks = reinterpret_cast<const __m128i*>(spreadMasks.masks);
    const __m128i ticksWords = _mm_set1_epi16(ticks);
    const __m128i runTicks = _mm_packus_epi16(
        _mm_mullo_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), ticksWords),
        _mm_mullo_epi16(_mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15), ticksWords));
    const StepConstants constants = {
        _mm_set1_epi8(static_cast<char>(restEntry)),
        _mm_set1_epi8(static_cast<char>(ticks)),
        _mm_or_si128(runTicks, _mm_cmpgt_epi8(_mm_setzero_si128(), runTicks)),
        _mm_set1_epi64x(static_cast<long long>(note)),
        {_mm_load_si128(masks), _mm_load_si128(masks + 1), _mm_load_si128(masks + 2),
         _mm_load_si128(masks + 3)},
        note,
        ticks,
    };
    const uint8_t* in = run.in;
    uint8_t* out = run.out;
    // One rest in front is the wide step's; more, or a rest of other
    // length, go entry by entry.
    __m128i before = run.pending == ticks ? _mm_set1_epi8(-1) : _mm_setzero_si128();
    uint32_t carried = run.pending == ticks ? 0 : run.pending;
    while (end - in >= 16) {
        PutStep<16>(constants, in, out, before, carried);
    }
    if (end - in >= 8) {
        PutStep<8>(constants, in, out, before, carried);
    }
    return {in, out, Pending(before, carried, ticks)};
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
