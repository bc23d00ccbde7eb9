// SPDX-License-Identifier: MIT
// A strict reader for the files the export and the note options write, for
// the fuzzers: anything that is not a well-formed format-0 file of the
// expected shape is an error.
#pragma once

#include <algorithm>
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
    int lyric;        // the lyric's byte just before the note, -1 for none
    bool lyricSpace;  // the lyric ends in a space (a rest follows)
    uint8_t velocity = 0;
    std::string lyricText;  // the whole lyric, in the musical modes
};

// What the file must hold besides its notes; the defaults are the export's.
struct Expectation {
    uint16_t division = 96;
    uint32_t microsecondsPerQuarter = 4000000;
    uint8_t channel = 0;  // 0..15
    uint8_t velocity = 127;
    bool lyrics = false;
    // The musical modes: any velocity from 1, lyrics of up to 32 bytes, the
    // meter's time signature and, with a key, a key signature.
    bool musical = false;
    uint8_t numerator = 4;
    uint8_t denominator = 4;
    bool keySignature = false;
    int8_t sharps = 0;
    bool minor = false;
};

constexpr size_t maxLyricLength = 32;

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

inline ReadResult ReadStrict(const std::vector<uint8_t>& file, const Expectation& expect = {}) {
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

    std::vector<uint8_t> header = FixtureBytes(TARNWICK_OPENING_HEADER);
    std::vector<uint8_t> opening = FixtureBytes(TARNWICK_OPENING_EVENTS);
    // The division is the header chunk's last field, before MTrk; the tempo
    // follows FF 51 03.
    constexpr size_t divisionOffset = 12;
    header[divisionOffset] = static_cast<uint8_t>(expect.division >> 8);
    header[divisionOffset + 1] = static_cast<uint8_t>(expect.division);
    if (expect.musical) {
        const uint8_t timeEvent[] = {0xFF, 0x58, 0x04};
        const size_t time = static_cast<size_t>(std::search(opening.begin(), opening.end(),
                                                            timeEvent, timeEvent + 3) -
                                                opening.begin()) +
                            3;
        if (time + 4 > opening.size()) {
            return fail("no time signature in the fixture");
        }
        uint8_t power = 0;
        while ((1u << power) < expect.denominator) {
            ++power;
        }
        opening[time] = expect.numerator;
        opening[time + 1] = power;
        opening[time + 2] = static_cast<uint8_t>(96 / expect.denominator);
        opening[time + 3] = 8;
        if (expect.keySignature) {
            const auto sharps = static_cast<uint8_t>(expect.sharps);
            const uint8_t minor = expect.minor ? 1 : 0;
            const uint8_t key[] = {0x00, 0xFF, 0x59, 0x02, sharps, minor};
            opening.insert(opening.begin() + static_cast<std::ptrdiff_t>(time + 4), key,
                           key + sizeof key);
        }
    }
    const uint8_t tempoEvent[] = {0xFF, 0x51, 0x03};
    const size_t tempo = static_cast<size_t>(std::search(opening.begin(), opening.end(), tempoEvent,
                                                         tempoEvent + 3) -
                                             opening.begin()) +
                         3;
    if (tempo + 3 > opening.size()) {
        return fail("no tempo in the fixture");
    }
    // The program change goes to the notes' channel.
    opening[TARNWICK_OPENING_PROGRAM_OFFSET - 1] |= expect.channel;
    opening[tempo] = static_cast<uint8_t>(expect.microsecondsPerQuarter >> 16);
    opening[tempo + 1] = static_cast<uint8_t>(expect.microsecondsPerQuarter >> 8);
    opening[tempo + 2] = static_cast<uint8_t>(expect.microsecondsPerQuarter);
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
    int lyric = -1;  // a lyric that waits for its note
    bool lyricSpace = false;
    std::string lyricText;
    for (;;) {
        uint32_t delta;
        if (!varLen(delta)) {
            return fail("delta");
        }
        tick += delta;
        if (lyric >= 0 && delta != 0) {
            return fail("lyric apart from its note");
        }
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
            const size_t data = at;
            at += length;
            status = 0;  // meta events cancel running status
            if (type == 0x05 && !expect.musical && expect.lyrics && lyric < 0 && !sounding &&
                (length == 1 || (length == 2 && file[data + 1] == ' '))) {
                lyric = file[data];
                lyricSpace = length == 2;
                continue;
            }
            if (type == 0x05 && expect.musical && expect.lyrics && lyric < 0 && !sounding &&
                length >= 1 && length <= maxLyricLength) {
                lyric = file[data];
                lyricText.assign(file.begin() + static_cast<std::ptrdiff_t>(data),
                                 file.begin() + static_cast<std::ptrdiff_t>(at));
                continue;
            }
            if (type == 0x2F) {
                if (length != 0 || at != file.size()) {
                    return fail("end of track");
                }
                if (sounding || lyric >= 0) {
                    return fail("note left sounding, or a lyric without its note");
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
        if ((status & 0x0F) != expect.channel || !need(dataCount)) {
            return fail("channel event");
        }
        uint8_t data[2] = {0, 0};
        for (size_t i = 0; i < dataCount; ++i) {
            data[i] = file[at++];
            if (data[i] & 0x80) {
                return fail("data byte above 127");
            }
        }
        // A musical mode's dynamics are the model's to judge, but a note on at
        // velocity 0 would be a note off.
        if (kind == 0x90 && (expect.musical ? data[1] != 0 : data[1] == expect.velocity)) {
            // The musical ending has no lyric.
            if (sounding || (expect.lyrics && !expect.musical && lyric < 0)) {
                return fail("note on");
            }
            sounding = true;
            soundingNote = data[0];
            result.notes.push_back({data[0], tick, 0, lyric, lyricSpace, data[1], lyricText});
            lyric = -1;
            lyricText.clear();
        } else if (kind == 0x80 && data[1] == 0 && lyric < 0) {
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

// One entry of a note text as a model expects it: its note, -1 for a rest,
// and the lyric before the note (-1 for none, or its byte and whether the
// space follows).
struct ExpectedEntry {
    int note;
    int lyric = -1;
    bool lyricSpace = false;
};

// Empty when `read` holds the entries' notes one after the other, each
// `duration` ticks long, the rests before a note adding up to the format's
// largest delta at most; otherwise what differs.
inline std::string CompareNotes(const ReadResult& read, const std::vector<ExpectedEntry>& entries,
                                uint32_t duration) {
    constexpr uint64_t maxDelta = 0x0FFFFFFF;
    const uint64_t step = std::min<uint64_t>(duration, maxDelta);
    uint64_t now = 0;
    uint64_t pending = 0;
    size_t note = 0;
    for (const ExpectedEntry& entry : entries) {
        if (entry.note < 0) {
            pending = std::min<uint64_t>(pending + duration, maxDelta);
            continue;
        }
        now += pending;
        pending = 0;
        if (note >= read.notes.size()) {
            return "note " + std::to_string(note) + " missing";
        }
        const ReadNote& got = read.notes[note];
        if (got.note != entry.note || got.start != now || got.end != now + step ||
            got.lyric != entry.lyric || got.lyricSpace != entry.lyricSpace) {
            return "note " + std::to_string(note);
        }
        now += step;
        ++note;
    }
    if (note != read.notes.size() || read.endTick != now + pending) {
        return "note count or end of track";
    }
    return {};
}

// A note of a musical mode as a model expects it, in the file's ticks.
struct ExpectedNote {
    uint8_t note;
    uint64_t start;
    uint64_t end;
    uint8_t velocity;
    bool hasLyric;
    std::string lyric;
};

// Empty when `read` holds exactly `notes` and ends at `endTick`; otherwise
// what differs first.
inline std::string CompareMelody(const ReadResult& read, const std::vector<ExpectedNote>& notes,
                                 uint64_t endTick) {
    for (size_t i = 0; i < notes.size(); ++i) {
        if (i >= read.notes.size()) {
            return "note " + std::to_string(i) + " missing";
        }
        const ReadNote& got = read.notes[i];
        const ExpectedNote& want = notes[i];
        auto differs = [&](const char* what, uint64_t wanted, uint64_t found) {
            return "note " + std::to_string(i) + ": " + what + " " + std::to_string(found) +
                   ", the model says " + std::to_string(wanted);
        };
        if (got.note != want.note) {
            return differs("pitch", want.note, got.note);
        }
        if (got.start != want.start) {
            return differs("start", want.start, got.start);
        }
        if (got.end != want.end) {
            return differs("end", want.end, got.end);
        }
        if (got.velocity != want.velocity) {
            return differs("velocity", want.velocity, got.velocity);
        }
        if ((got.lyric >= 0) != want.hasLyric || got.lyricText != want.lyric) {
            return "note " + std::to_string(i) + ": lyric \"" + got.lyricText +
                   "\", the model says " + (want.hasLyric ? "\"" + want.lyric + "\"" : "none");
        }
    }
    if (read.notes.size() != notes.size()) {
        return std::to_string(read.notes.size()) + " notes, the model says " +
               std::to_string(notes.size());
    }
    if (read.endTick != endTick) {
        return "end of track at " + std::to_string(read.endTick) + ", the model says " +
               std::to_string(endTick);
    }
    return {};
}

}  // namespace tarnwick::fuzz
