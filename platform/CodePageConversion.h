// SPDX-License-Identifier: MIT
// The code page conversion with a rule applied to each byte as it is made,
// so that a caller that wants the bytes' notes, not the bytes, takes them in
// the same pass. The rule is windows1252::SameBytes or one of its shape.
#pragma once

#include <cstddef>

#include "platform/TextConversion.h"
#include "platform/Windows1252.h"

#if !defined(_WIN32)
#include "platform/CodePageRun.h"
#endif

namespace tarnwick {

// What a conversion made: `length` bytes from the text's first `units`
// units; `units` stops at the terminator when the whole text fitted.
struct CodePageRun {
    size_t length;
    size_t units;
};

#if defined(_WIN32)

// Windows converts by its own call, then the bytes go through the rule.
template <typename Rule>
inline size_t ConvertToCodePageAs(const char16_t* text, char* out, size_t capacity,
                                  const Rule& rule) {
    const size_t length = ConvertToCodePage(text, out, capacity);
    for (size_t i = 0; i < length; ++i) {
        out[i] = static_cast<char>(rule(static_cast<uint8_t>(out[i])));
    }
    return length;
}

#else

template <typename Rule>
inline CodePageRun ConvertUnits(const char16_t* text, char* out, size_t capacity,
                                const Rule& rule) {
    using windows1252::IsHighSurrogate;
    using windows1252::IsLowSurrogate;
    if (capacity == 0) {
        return {0, 0};
    }
    const char16_t* const start = text;
    const size_t room = capacity - 1;
    size_t length = 0;
    while (length < room) {
        const size_t converted = ConvertOwnBytes(text, out + length, room - length, rule);
        text += converted;
        length += converted;
        if (length == room) {
            break;
        }
        const char16_t unit = *text;
        if (unit == 0) {
            break;
        }
        ++text;
        if (IsHighSurrogate(unit) && IsLowSurrogate(*text)) {
            ++text;
        }
        out[length++] = static_cast<char>(rule(windows1252::UnitByte(unit)));
    }
    out[length] = '\0';
    return {length, static_cast<size_t>(text - start)};
}

template <typename Rule>
inline size_t ConvertToCodePageAs(const char16_t* text, char* out, size_t capacity,
                                  const Rule& rule) {
    if constexpr (ruleInConversion) {
        return ConvertUnits(text, out, capacity, rule).length;
    }
    const size_t length = ConvertUnits(text, out, capacity, windows1252::SameBytes()).length;
    for (size_t i = 0; i < length; ++i) {
        out[i] = static_cast<char>(rule(static_cast<uint8_t>(out[i])));
    }
    return length;
}

#endif

}  // namespace tarnwick
