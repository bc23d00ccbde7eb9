// SPDX-License-Identifier: MIT
// Windows-1252 as the POSIX build converts to it, shared by the
// conversions and their wide steps.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::windows1252 {

constexpr char replacementByte = '?';

inline bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Windows-1252 for U+0000..U+00FF: the same byte, except the C1 controls
// that the code page gives to typographic characters. The five it leaves
// unassigned keep their own value, as the code page's own table has them.
struct LowTable {
    uint8_t bytes[256];

    constexpr LowTable() : bytes() {
        for (int c = 0; c < 256; ++c) {
            bytes[c] = static_cast<uint8_t>(c);
        }
        for (int c = 0x80; c < 0xA0; ++c) {
            if (c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D) {
                bytes[c] = replacementByte;
            }
        }
    }
};

inline constexpr LowTable lowTable;

// The characters above U+00FF that Windows-1252 has, at 0x80..0x9F, in a
// table that finds a unit in one probe: no two of them share a slot.
struct HighTable {
    char16_t units[128];
    uint8_t bytes[128];
    bool shared;

    static constexpr size_t Slot(char16_t unit) { return (unit ^ (unit >> 8)) & 0x7F; }

    constexpr HighTable() : units(), bytes(), shared(false) {
        constexpr struct {
            char16_t unit;
            uint8_t byte;
        } characters[] = {
            {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85},
            {0x2020, 0x86}, {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A},
            {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92},
            {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97},
            {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C},
            {0x017E, 0x9E}, {0x0178, 0x9F},
        };
        for (const auto& c : characters) {
            const size_t slot = Slot(c.unit);
            shared = shared || units[slot] != 0;
            units[slot] = c.unit;
            bytes[slot] = c.byte;
        }
    }
};

inline constexpr HighTable highTable;
static_assert(!highTable.shared, "two characters in one slot");

inline char HighByte(char16_t unit) {
    const size_t slot = HighTable::Slot(unit);
    return highTable.units[slot] == unit ? static_cast<char>(highTable.bytes[slot])
                                         : replacementByte;
}

// A conversion's bytes as they are; the note text's users may pass a rule of
// their own, which gives each byte's replacement (operator()) and, where
// SSE2 is built, that of sixteen bytes at once (Bytes) and of sixteen ASCII
// bytes (ASCIIBytes).
struct SameBytes {
    uint8_t operator()(uint8_t byte) const { return byte; }
#if defined(__SSE2__)
    __m128i Bytes(__m128i bytes) const { return bytes; }
    __m128i ASCIIBytes(__m128i bytes) const { return bytes; }
#endif
};

// Copies units to bytes while `keep` holds for them, eight at a time while
// eight fit in `room`; returns how many were copied. A unit is tested before
// the next is read, so nothing past the terminator is touched.
template <typename Keep>
inline size_t CopyWhile(const char16_t* text, char* out, size_t room, Keep keep) {
    constexpr size_t step = 8;
    size_t length = 0;
    while (room - length >= step) {
        for (size_t k = 0; k < step; ++k) {
            if (!keep(text[length + k])) {
                return length + k;
            }
            out[length + k] = static_cast<char>(text[length + k]);
        }
        length += step;
    }
    return length;
}

// 1..127: ASCII, the same byte in Windows-1252 and in UTF-8.
inline bool IsASCII(char16_t unit) { return static_cast<char16_t>(unit - 1) < 0x7F; }

// Their own byte in Windows-1252: ASCII and 0xA0..0xFF.
inline bool IsOwnByte(char16_t unit) {
    return IsASCII(unit) || static_cast<char16_t>(unit - 0xA0) < 0x60;
}

// The byte of a unit that is not a surrogate.
inline uint8_t UnitByte(char16_t unit) {
    return unit < 0x100 ? lowTable.bytes[unit] : static_cast<uint8_t>(HighByte(unit));
}

}  // namespace tarnwick::windows1252
