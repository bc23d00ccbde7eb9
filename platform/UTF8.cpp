// SPDX-License-Identifier: MIT
#include "platform/UTF8.h"

#include <cerrno>
#include <cstring>

namespace tarnwick {

namespace {

// One character of valid UTF-8 at `text`, before `end`: its code point and
// its size, or size 0 when the bytes there are not valid.
struct Character {
    uint32_t code;
    size_t size;
};

// Needs `text` before `end`, as the lead byte is read unchecked. The lead fixes the size and the
// smallest code point that size may hold; a stray continuation byte, 0xC0, 0xC1 and 0xF5 upwards
// start nothing.
Character NextCharacter(const uint8_t* text, const uint8_t* end) {
    const uint8_t lead = *text;
    uint32_t code;
    size_t size;
    uint32_t min;
    if (lead < 0x80) {
        return {lead, 1};
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        code = lead & 0x1F;
        size = 2;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        code = lead & 0x0F;
        size = 3;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        code = lead & 0x07;
        size = 4;
        min = 0x10000;
    } else {
        return {0, 0};
    }
    // Checked before the loop, so a sequence cut off by the end is refused without reading past
    // it.
    if (static_cast<size_t>(end - text) < size) {
        return {0, 0};
    }
    for (size_t k = 1; k < size; ++k) {
        if ((text[k] & 0xC0) != 0x80) {
            return {0, 0};
        }
        code = (code << 6) | (text[k] & 0x3Fu);
    }
    // The minimum refuses overlong forms: E0 80 AF decodes to 0x2F, below 0x800.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return {0, 0};
    }
    return {code, size};
}

}  // namespace

// Stops at `length` or the first NUL, and takes null text as empty. Validation and counting go on
// after the room runs out, so `stored` below `characters` means a cut. With capacity 0 nothing is
// written and `out` may be null. On invalid input, what was decoded before it stays, terminated.
UTF8Decoding DecodeUTF8(const char* text, size_t length, char16_t* out, size_t capacity) {
    const uint8_t* const begin = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* const end = begin + (text != nullptr ? length : 0);
    size_t room = capacity > 0 ? capacity - 1 : 0;
    UTF8Decoding result = {true, 0, 0, 0};
    for (const uint8_t* at = begin; at != end && *at != 0;) {
        const Character character = NextCharacter(at, end);
        if (character.size == 0) {
            result.valid = false;
            result.badOffset = static_cast<size_t>(at - begin);
            break;
        }
        at += character.size;
        ++result.characters;
        const size_t units = character.code >= 0x10000 ? 2 : 1;
        if (units > room) {
            // With capacity 3, "a", U+1F600, "b" stores only "a": the pair needs two units, one is
            // left, and "b" is dropped too, giving stored 1 of 3 characters.
            room = 0;  // a later, shorter character must not follow a dropped one
            continue;
        }
        room -= units;
        ++result.stored;
        if (units == 2) {
            const uint32_t above = character.code - 0x10000;
            *out++ = static_cast<char16_t>(0xD800 + (above >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + (above & 0x3FF));
        } else {
            *out++ = static_cast<char16_t>(character.code);
        }
    }
    if (capacity > 0) {
        *out = u'\0';
    }
    return result;
}

// A surrogate pair counts once, and so does a lone surrogate. Looking one unit ahead reads the
// terminator at worst.
size_t CountCharacters(const char16_t* text) {
    size_t characters = 0;
    for (; *text != 0; ++text, ++characters) {
        if (*text >= 0xD800 && *text <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
            ++text;
        }
    }
    return characters;
}

// `badOffset` is set only for an embedded NUL or invalid UTF-8; the other failures leave it as it
// was.
const PathChar* ConvertPath(const char* path, size_t length, UTF8Path& storage, int& systemCode,
                            size_t& badOffset) {
    if (path == nullptr) {
        systemCode = EINVAL;
        return nullptr;
    }
    // Must come before decoding, which would take the NUL as the end and accept the shortened
    // path, naming another file.
    const void* const nul = std::memchr(path, 0, length);
    if (nul != nullptr) {
        systemCode = EINVAL;
        badOffset = static_cast<size_t>(static_cast<const char*>(nul) - path);
        return nullptr;
    }
#if defined(_WIN32)
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows paths are UTF-16");
    const UTF8Decoding decoding =
        DecodeUTF8(path, length, reinterpret_cast<char16_t*>(storage.chars), utf8PathCapacity);
    if (!decoding.valid) {
        systemCode = EILSEQ;
        badOffset = decoding.badOffset;
        return nullptr;
    }
    if (decoding.stored < decoding.characters) {
        systemCode = ENAMETOOLONG;
        return nullptr;
    }
#else
    // Capacity 0 makes this a pure validity check, and running it first means a path both invalid
    // and too long reports EILSEQ.
    const UTF8Decoding decoding = DecodeUTF8(path, length, nullptr, 0);
    if (!decoding.valid) {
        systemCode = EILSEQ;
        badOffset = decoding.badOffset;
        return nullptr;
    }
    // An equal length is refused as well, since the NUL needs a byte.
    if (length >= utf8PathCapacity) {
        systemCode = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(storage.chars, path, length);
    storage.chars[length] = '\0';
#endif
    return storage.chars;
}

}  // namespace tarnwick
