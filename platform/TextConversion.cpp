#include "platform/TextConversion.h"

#include <cerrno>
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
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

// The characters above U+00FF that Windows-1252 has, at 0x80..0x9F.
char HighByte(char16_t unit) {
    switch (unit) {
    case 0x20AC: return '\x80';
    case 0x201A: return '\x82';
    case 0x0192: return '\x83';
    case 0x201E: return '\x84';
    case 0x2026: return '\x85';
    case 0x2020: return '\x86';
    case 0x2021: return '\x87';
    case 0x02C6: return '\x88';
    case 0x2030: return '\x89';
    case 0x0160: return '\x8A';
    case 0x2039: return '\x8B';
    case 0x0152: return '\x8C';
    case 0x017D: return '\x8E';
    case 0x2018: return '\x91';
    case 0x2019: return '\x92';
    case 0x201C: return '\x93';
    case 0x201D: return '\x94';
    case 0x2022: return '\x95';
    case 0x2013: return '\x96';
    case 0x2014: return '\x97';
    case 0x02DC: return '\x98';
    case 0x2122: return '\x99';
    case 0x0161: return '\x9A';
    case 0x203A: return '\x9B';
    case 0x0153: return '\x9C';
    case 0x017E: return '\x9E';
    case 0x0178: return '\x9F';
    default: return replacementByte;
    }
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
bool IsOwnByte(char16_t unit) {
    return IsASCII(unit) || static_cast<char16_t>(unit - 0xA0) < 0x60;
}

}  // namespace

size_t ConvertToCodePage(const char16_t* text, char* out, size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    const size_t room = capacity - 1;
    size_t length = 0;
    while (length < room) {
        const size_t copied = CopyWhile(text, out + length, room - length, IsOwnByte);
        text += copied;
        length += copied;
        if (length == room) {
            break;
        }
        const char16_t unit = *text++;
        if (unit == 0) {
            break;
        }
        if (unit < 0x100) {
            out[length++] = static_cast<char>(lowTable.bytes[unit]);
        } else {
            if (IsHighSurrogate(unit) && IsLowSurrogate(*text)) {
                ++text;
            }
            out[length++] = HighByte(unit);
        }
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
