// SPDX-License-Identifier: MIT
// The wide step of the code page conversion, for processors with SSE2.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "platform/Windows1252.h"

namespace tarnwick {

// The wide steps take a rule in the same pass.
constexpr bool ruleInConversion = true;

namespace sse2 {

using windows1252::UnitByte;

inline bool IsAligned(const char16_t* text, uintptr_t bytes) {
    return (reinterpret_cast<uintptr_t>(text) & (bytes - 1)) == 0;
}

// Eight units at `text` to `out`, each byte through `rule`, unless they
// hold the terminator or a surrogate: false then, and nothing is stored.
template <typename Rule>
__attribute__((no_sanitize("address", "thread"), always_inline)) inline bool ConvertEight(
    const char16_t* text, char* out, const Rule& rule) {
    // Unsigned 16-bit comparisons, as signed ones with the top bit flipped.
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i units = _mm_load_si128(reinterpret_cast<const __m128i*>(text));
    // Their own byte: 1..0x7F and 0xA0..0xFF.
    const __m128i ascii =
        _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(units, _mm_set1_epi16(1)), flip),
                        _mm_set1_epi16(static_cast<short>(0x7F ^ 0x8000)));
    const __m128i upper =
        _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(units, _mm_set1_epi16(0xA0)), flip),
                        _mm_set1_epi16(static_cast<short>(0x60 ^ 0x8000)));
    const unsigned own = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(ascii, upper)));
    if (own == 0xFFFF) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                         rule.Bytes(_mm_packus_epi16(units, units)));
        return true;
    }
    const __m128i stop = _mm_or_si128(
        _mm_cmpeq_epi16(units, _mm_setzero_si128()),
        _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800))),
                        _mm_set1_epi16(static_cast<short>(0xD800))));
    if (_mm_movemask_epi8(stop) != 0) {
        return false;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), rule.Bytes(_mm_packus_epi16(units, units)));
    // The others are looked up one by one; of the two mask bits of a unit
    // the even one is enough.
    for (unsigned others = ~own & 0x5555; others != 0; others &= others - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctz(others)) / 2;
        out[i] = static_cast<char>(rule(UnitByte(text[i])));
    }
    return true;
}

// Converts `text`, which starts on a 16-byte boundary, while its units fit
// in `room` and a block holds neither the terminator nor a surrogate:
// sixteen units a step from a 32-byte boundary when they are ASCII or
// Latin-1 letters, eight otherwise; returns how many units it converted, one
// byte each. An aligned block of 16 or 32 bytes never spans two pages, so
// reading the units that follow the terminator in its block cannot fault;
// they are read, never used. Address and thread sanitizers would count those
// reads as overflows, or as reads of freed memory when a freed block shares
// the last bytes.
template <typename Rule>
__attribute__((no_sanitize("address", "thread"))) inline size_t ConvertBlocks(const char16_t* text,
                                                                              char* out,
                                                                              size_t room,
                                                                              const Rule& rule) {
    const char16_t* const start = text;
    if (room >= 8 && !IsAligned(text, 32)) {
        if (!ConvertEight(text, out, rule)) {
            return 0;
        }
        text += 8;
        out += 8;
        room -= 8;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i aboveLatin1 = _mm_set1_epi16(static_cast<short>(0xFF00));
    // Signed, the bytes 0x80..0x9F are those below -96: the C1 controls,
    // which the code page gives to other characters.
    const __m128i c1Above = _mm_set1_epi8(-96);
    const char16_t* const last = text + (room & ~size_t{15});
    for (; text != last; text += 16, out += 16) {
        const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(text));
        const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(text + 8));
        // Saturated: a unit above 0xFF packs to 0xFF, one of 0x8000 and
        // over to 0, so that only 1..0x7F pack to themselves with the top
        // bit clear.
        const __m128i bytes = _mm_packus_epi16(low, high);
        const __m128i ends = _mm_cmpeq_epi8(bytes, zero);
        if (_mm_movemask_epi8(_mm_or_si128(bytes, ends)) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), rule.ASCIIBytes(bytes));
            continue;
        }
        if (_mm_movemask_epi8(ends) != 0) {
            // The terminator, a surrogate, or a unit from 0x8000 on:
            // eight at a time, which finds which.
            if (!ConvertEight(text, out, rule)) {
                break;
            }
            if (!ConvertEight(text + 8, out + 8, rule)) {
                text += 8;
                break;
            }
            continue;
        }
        // The rest are their own byte, but for units above 0xFF and the C1
        // controls, which are looked up one by one.
        const __m128i fits =
            _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(low, aboveLatin1), zero),
                            _mm_cmpeq_epi16(_mm_and_si128(high, aboveLatin1), zero));
        unsigned others = (static_cast<unsigned>(_mm_movemask_epi8(fits)) ^ 0xFFFF) |
                          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(c1Above, bytes)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), rule.Bytes(bytes));
        for (; others != 0; others &= others - 1) {
            const unsigned k = static_cast<unsigned>(__builtin_ctz(others));
            out[k] = static_cast<char>(rule(UnitByte(text[k])));
        }
    }
    if (text == last && (room & 8) != 0 && ConvertEight(text, out, rule)) {
        text += 8;
    }
    return static_cast<size_t>(text - start);
}

}  // namespace sse2

template <typename Rule>
inline size_t ConvertOwnBytes(const char16_t* text, char* out, size_t room, const Rule& rule) {
    return sse2::IsAligned(text, 16) ? sse2::ConvertBlocks(text, out, room, rule) : 0;
}

}  // namespace tarnwick
