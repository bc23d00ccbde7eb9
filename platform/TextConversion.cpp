// SPDX-License-Identifier: MIT
#include "platform/TextConversion.h"

#include <cerrno>
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick {

namespace {

constexpr char replacementByte = '?';

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
[[maybe_unused]] bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

#if defined(_WIN32)

// The system's own conversion, as the handheld did it: the active code page,
// no flags, no default character. It refuses a buffer that is too small, so
// the input is cut until its result fits instead.
size_t ConvertToCodePage(const char16_t* text, char* out, size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    out[0] = '\0';
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(text);
    const size_t room = capacity - 1;
    size_t units = 0;
    while (units < 2 * room && wide[units] != L'\0') {
        ++units;
    }
    int bytes = 0;
    while (units > 0) {
        bytes = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(units), nullptr, 0,
                                    nullptr, nullptr);
        if (bytes > 0 && static_cast<size_t>(bytes) <= room) {
            break;
        }
        size_t excess = bytes > 0 ? static_cast<size_t>(bytes) - room : 1;
        units = excess < units ? units - excess : 0;
        if (units > 0 && IsHighSurrogate(static_cast<char16_t>(wide[units - 1]))) {
            --units;
        }
    }
    if (units == 0) {
        return 0;
    }
    bytes = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(units), out,
                                static_cast<int>(room), nullptr, nullptr);
    size_t length = bytes > 0 ? static_cast<size_t>(bytes) : 0;
    out[length] = '\0';
    return length;
}

const PathChar* ConvertPath(const char16_t* path, NativePath&, int& systemCode) {
    if (path == nullptr) {
        systemCode = EINVAL;
    }
    return reinterpret_cast<const PathChar*>(path);
}

#else

namespace {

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

constexpr LowTable lowTable;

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

constexpr HighTable highTable;
static_assert(!highTable.shared, "two characters in one slot");

char HighByte(char16_t unit) {
    const size_t slot = HighTable::Slot(unit);
    return highTable.units[slot] == unit ? static_cast<char>(highTable.bytes[slot])
                                         : replacementByte;
}

// Copies units to bytes while `keep` holds for them, eight at a time while
// eight fit in `room`; returns how many were copied. A unit is tested before
// the next is read, so nothing past the terminator is touched.
template <typename Keep>
size_t CopyWhile(const char16_t* text, char* out, size_t room, Keep keep) {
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
bool IsASCII(char16_t unit) { return static_cast<char16_t>(unit - 1) < 0x7F; }

// Their own byte in Windows-1252: ASCII and 0xA0..0xFF.
[[maybe_unused]] bool IsOwnByte(char16_t unit) {
    return IsASCII(unit) || static_cast<char16_t>(unit - 0xA0) < 0x60;
}

// The byte of a unit that is not a surrogate.
uint8_t UnitByte(char16_t unit) {
    return unit < 0x100 ? lowTable.bytes[unit] : static_cast<uint8_t>(HighByte(unit));
}

#if defined(__SSE2__)

bool IsBlockAligned(const char16_t* text) { return (reinterpret_cast<uintptr_t>(text) & 15) == 0; }

// Converts `text`, which starts on a 16-byte boundary, eight units at a time
// while eight fit in `room` and a block holds neither the terminator nor a
// surrogate; returns how many units it converted, one byte each. An aligned
// block never spans two pages, so reading the units that follow the
// terminator in its block cannot fault; they are read, never used. Address
// sanitizers would count those reads as overflows.
__attribute__((no_sanitize_address)) size_t ConvertBlocks(const char16_t* text, char* out,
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

#endif

}  // namespace

size_t ConvertToCodePage(const char16_t* text, char* out, size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    const size_t room = capacity - 1;
    size_t length = 0;
    while (length < room) {
#if defined(__SSE2__)
        if (IsBlockAligned(text)) {
            const size_t converted = ConvertBlocks(text, out + length, room - length);
            text += converted;
            length += converted;
            if (length == room) {
                break;
            }
        }
#else
        const size_t copied = CopyWhile(text, out + length, room - length, IsOwnByte);
        text += copied;
        length += copied;
        if (length == room) {
            break;
        }
#endif
        const char16_t unit = *text++;
        if (unit == 0) {
            break;
        }
        if (IsHighSurrogate(unit) && IsLowSurrogate(*text)) {
            ++text;
        }
        out[length++] = static_cast<char>(UnitByte(unit));
    }
    out[length] = '\0';
    return length;
}

const PathChar* ConvertPath(const char16_t* path, NativePath& storage, int& systemCode) {
    if (path == nullptr) {
        systemCode = EINVAL;
        return nullptr;
    }
    char* out = storage.chars;
    char* const last = storage.chars + pathCapacity - 1;  // keeps room for the NUL
    for (;;) {
        // Paths are mostly ASCII, a byte each.
        const size_t copied = CopyWhile(path, out, static_cast<size_t>(last - out), IsASCII);
        path += copied;
        out += copied;
        uint32_t code = *path++;
        if (code == 0) {
            break;
        }
        if (IsHighSurrogate(static_cast<char16_t>(code))) {
            if (!IsLowSurrogate(*path)) {
                systemCode = EILSEQ;
                return nullptr;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint32_t>(*path++) - 0xDC00);
        } else if (IsLowSurrogate(static_cast<char16_t>(code))) {
            systemCode = EILSEQ;
            return nullptr;
        }
        size_t size = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (static_cast<size_t>(last - out) < size) {
            systemCode = ENAMETOOLONG;
            return nullptr;
        }
        switch (size) {
        case 1:
            *out++ = static_cast<char>(code);
            break;
        case 2:
            *out++ = static_cast<char>(0xC0 | (code >> 6));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
            break;
        case 3:
            *out++ = static_cast<char>(0xE0 | (code >> 12));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
            break;
        default:
            *out++ = static_cast<char>(0xF0 | (code >> 18));
            *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (code & 0x3F));
            break;
        }
    }
    *out = '\0';
    return storage.chars;
}

#endif

}  // namespace tarnwick
