// SPDX-License-Identifier: MIT
// A strict reader for the files the export writes, for the fuzzer: anything
// that is not a well-formed format-0 file of the expected shape is an error.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/Opening.h"

namespace tarnwick::fuzz {

struct ReadNote {
    uint8_t note;
    uint64_t start;
    uint64_t end;
};

struct ReadResult {
    std::string error;  // empty when the file is sound
    uint8_t program = 0;
    std::vector<ReadNote> notes;
    uint64_t endTick = 0;
};

// The bytes of a string of hex pairs.
inline std::vector<uint8_t> FixtureBytes(const char* hex) {
    std::vector<uint8_t> bytes;
    for (const char* c = hex; c[0] != '\0' && c[1] != '\0'; ++c) {
        if (std::isxdigit(static_cast<unsigned char>(c[0]))) {
            bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(c, 2), nullptr, 16)));
            ++c;
        }
    }
    return bytes;
}

inline ReadResult ReadStrict(const std::vector<uint8_t>& file) {
    ReadResult result;
    size_t at = 0;
    auto fail = [&](const std::string& what) {
        result.error = what + " at byte " + std::to_string(at);
        return result;
    };
    auto need = [&](size_t n) { return file.size() - at >= n; };
    auto u32 = [&] {
        uint32_t v = (uint32_t{file[at]} << 24) | (uint32_t{file[at + 1]} << 16) |
                     (uint32_t{file[at + 2]} << 8) | file[at + 3];
        at += 4;
        return v;
    };
    // A variable-length quantity of at most four bytes.
    auto varLen = [&](uint32_t& value) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (!need(1)) {
                return false;
            }
            const uint8_t b = file[at++];
            value = (value << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) {
                return true;
            }
        }
        return false;
    };

    static const std::vector<uint8_t> header = FixtureBytes(TARNWICK_OPENING_HEADER);
    static const std::vector<uint8_t> opening = FixtureBytes(TARNWICK_OPENING_EVENTS);
    if (!need(header.size() + 4) || !std::equal(header.begin(), header.end(), file.begin())) {
        return fail("header");
    }
    at = header.size();
    if (u32() != file.size() - at) {
        return fail("track length");
    }
    // The opening as every file has it, but for the program.
    if (!need(opening.size())) {
        return fail("opening");
    }
    for (size_t i = 0; i < opening.size(); ++i) {
        if (i != TARNWICK_OPENING_PROGRAM_OFFSET && file[at + i] != opening[i]) {
            at += i;
            return fail("opening");
        }
    }
    result.program = file[at + TARNWICK_OPENING_PROGRAM_OFFSET];
    if (result.program > 127) {
        return fail("program");
    }
    at += opening.size();

    uint64_t tick = 0;
    uint8_t status = 0;  // running status; 0: none
    bool sounding = false;
    uint8_t soundingNote = 0;
    for (;;) {
        uint32_t delta;
        if (!varLen(delta)) {
            return fail("delta");
        }
        tick += delta;
        if (!need(1)) {
            return fail("event");
        }
        if (file[at] == 0xFF) {
            ++at;
            uint32_t length;
            if (!need(1)) {
                return fail("meta type");
            }
            const uint8_t type = file[at++];
            if (!varLen(length) || !need(length)) {
                return fail("meta length");
            }
            at += length;
            status = 0;  // meta events cancel running status
            if (type == 0x2F) {
                if (length != 0 || at != file.size()) {
                    return fail("end of track");
                }
                if (sounding) {
                    return fail("note left sounding");
                }
                result.endTick = tick;
                return result;
            }
            return fail("meta event after the opening");
        }
        if (file[at] & 0x80) {
            status = file[at++];
        } else if (status == 0) {
            return fail("data byte without running status");
        }
        const uint8_t kind = status & 0xF0;
        const size_t dataCount = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
        if ((status & 0x0F) != 0 || !need(dataCount)) {
            return fail("channel event");
        }
        uint8_t data[2] = {0, 0};
        for (size_t i = 0; i < dataCount; ++i) {
            data[i] = file[at++];
            if (data[i] & 0x80) {
                return fail("data byte above 127");
            }
        }
        if (kind == 0x90 && data[1] == 127) {
            if (sounding) {
                return fail("note on");
            }
            sounding = true;
            soundingNote = data[0];
            result.notes.push_back({data[0], tick, 0});
        } else if (kind == 0x80 && data[1] == 0) {
            if (!sounding || data[0] != soundingNote) {
                return fail("note off");
            }
            sounding = false;
            result.notes.back().end = tick;
        } else {
            return fail("unexpected channel event");
        }
    }
}

}  // namespace tarnwick::fuzz
