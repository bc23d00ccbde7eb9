// SPDX-License-Identifier: MIT
// Byte strings for the test and measuring programs of every target: hex text
// and whole files. No test framework, so that the Windows host test, the
// fuzzer and the benchmark can use it too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tarnwick::test {

using Bytes = std::vector<uint8_t>;

// "4D 54 68 64 / 00" as bytes; anything but hex digits separates.
inline Bytes Hex(const std::string& text) {
    Bytes bytes;
    int high = -1;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
        if (digit < 0) {
            high = -1;
            continue;
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    return bytes;
}

inline std::string ToHex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The whole file at `path`, or nothing when it cannot be read.
inline Bytes ReadFileBytes(std::FILE* file) {
    Bytes bytes;
    if (file == nullptr) {
        return bytes;
    }
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    std::fclose(file);
    return bytes;
}

inline Bytes ReadFileBytes(const std::string& path) { return ReadFileBytes(std::fopen(path.c_str(), "rb")); }

}  // namespace tarnwick::test
