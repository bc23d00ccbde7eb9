// SPDX-License-Identifier: MIT
// The wide step of the code page conversion, for processors with SSE2.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "platform/Windows1252.h"

namespace tarnwick {

namespace sse2 {

using windows1252::UnitByte;

inline bool IsBlockAligned(const char16_t* text) {
    return (reinterpret_cast<uintptr_t>(text) & 15) == 0;
}

// Converts `text`, which starts on a 16-byte boundary, eight units at a time
// while eight fit in `room` and a block holds neither the terminator nor a
// surrogate; returns how many units it converted, one byte each. An aligned
// block never spans two pages, so reading the units that follow the
// terminator in its block cannot fault; they are read, never used. Address
// and thread sanitizers would count those reads as overflows, or as reads of
// freed memory when a freed block shares the last 16 bytes.
__attribute__((no_sanitize("address", "thread"))) inline size_t ConvertBlocks(const char16_t* text,
                                                                              char* out,
                                                                              size_t room) {
    // Unsigned 16-bit comparisons, as signed ones with the top bit flipped.
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i one = _mm_set1_epi16(1);
    const __m128i asciiBelow = _mm_set1_epi16(static_cast<short>(0x7F ^ 0x8000));
    const __m128i latin = _mm_set1_epi16(0xA0);
    const __m128i latinBelow = _mm_set1_epi16(static_cast<short>(0x60 ^ 0x8000));
    const __m128i zero = _mm_setzero_si128();
    const __m128i fromSurrogate = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    size_t done = 0;
    while (room - done >= 8) {
        const __m128i units = _mm_load_si128(reinterpret_cast<const __m128i*>(text + done));
        // Their own byte: 1..0x7F and 0xA0..0xFF.
        const __m128i ascii =
            _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(units, one), flip), asciiBelow);
        const __m128i upper =
            _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(units, latin), flip), latinBelow);
        const unsigned own = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(ascii, upper)));
        if (own != 0xFFFF) {
            const __m128i stop =
                _mm_or_si128(_mm_cmpeq_epi16(units, zero),
                             _mm_cmpeq_epi16(_mm_and_si128(units, fromSurrogate), surrogate));
            if (_mm_movemask_epi8(stop) != 0) {
                break;
            }
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + done), _mm_packus_epi16(units, units));
        // The others are looked up one by one; of the two mask bits of a
        // unit the even one is enough.
        for (unsigned others = ~own & 0x5555; others != 0; others &= others - 1) {
            const unsigned i = static_cast<unsigned>(__builtin_ctz(others)) / 2;
            out[done + i] = static_cast<char>(UnitByte(text[done + i]));
        }
        done += 8;
    }
    return done;
}

}  // namespace sse2

inline size_t ConvertOwnBytes(const char16_t* text, char* out, size_t room) {
    return sse2::IsBlockAligned(text) ? sse2::ConvertBlocks(text, out, room) : 0;
}

}  // namespace tarnwick
