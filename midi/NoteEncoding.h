// SPDX-License-Identifier: MIT
// How the writer encodes time and notes, defined once for the event
// operations, the note sequence and its wide encoder.
//
// A note of a note sequence is a note-on and a note-off, each with its
// status, the off carrying the note's length as its delta:
//
//     delta 90 key velocity  length 80 key 00
//
// With a delta and a length below 128 ticks (one byte each) a note is eight
// bytes and its key stands at offsets 2 and 6; longer deltas and lengths
// take up to four bytes each, fourteen in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarnwick {

// The largest delta time the format allows: four 7-bit groups.
constexpr uint32_t maxDelta = 0x0FFFFFFF;
constexpr size_t maxVarLenSize = 4;
// The largest value of one byte of variable-length quantity, and of two.
constexpr uint32_t maxOneByteVarLen = 0x7F;
constexpr uint32_t maxTwoByteVarLen = 0x3FFF;

// `pending` + `ticks`, saturating at maxDelta, so no delta in the file is
// ever corrupt.
constexpr uint32_t AddTicks(uint32_t pending, uint32_t ticks) {
    return ticks < maxDelta - pending ? pending + ticks : maxDelta;
}

// Writes `value`, at most maxDelta, as a variable-length quantity at `out`:
// its 7-bit groups from the most significant down, bit 7 set on all but the
// last. Returns the byte after it.
constexpr uint8_t* PutVarLen(uint8_t* out, uint32_t value) {
    if (value >= 1u << 21) {
        *out++ = static_cast<uint8_t>(0x80 | (value >> 21));
    }
    if (value >= 1u << 14) {
        *out++ = static_cast<uint8_t>(0x80 | ((value >> 14) & 0x7F));
    }
    if (value >= 1u << 7) {
        *out++ = static_cast<uint8_t>(0x80 | ((value >> 7) & 0x7F));
    }
    *out++ = static_cast<uint8_t>(value & 0x7F);
    return out;
}

// The bytes PutVarLen writes for `value`, by writing them, so that sizes
// summed at compile time cannot drift from the encoding.
constexpr size_t VarLenSize(uint32_t value) {
    uint8_t piece[maxVarLenSize] = {};
    return static_cast<size_t>(PutVarLen(piece, value) - piece);
}
static_assert(VarLenSize(maxOneByteVarLen) == 1 && VarLenSize(maxDelta) == maxVarLenSize,
              "one byte to four");

constexpr uint8_t noteOnStatus = 0x90;
constexpr uint8_t noteOffStatus = 0x80;

// An entry of a note sequence that is a rest, not a note: no note number
// is above 127.
constexpr uint8_t restEntry = 0xFF;

// Offsets within a note whose delta takes one byte.
constexpr size_t noteOnKeyOffset = 2;
constexpr size_t velocityOffset = 3;
constexpr size_t lengthOffset = 4;
// The note-off's key follows its length and status.
constexpr size_t OffKeyOffset(size_t lengthSize) { return lengthOffset + lengthSize + 1; }
constexpr size_t NoteSize(size_t lengthSize) { return OffKeyOffset(lengthSize) + 2; }

// A note with a one-byte delta and length.
constexpr size_t shortNoteSize = NoteSize(1);
constexpr size_t shortOffKeyOffset = OffKeyOffset(1);
// A four-byte delta in front of a four-byte length.
constexpr size_t longestNote = maxVarLenSize - 1 + NoteSize(maxVarLenSize);
// The note's bytes are copied from a template of two 64-bit words, wider
// than the note it holds.
constexpr size_t noteTemplateSize = 16;

static_assert(shortNoteSize == 8 && noteOnKeyOffset == 2 && shortOffKeyOffset == 6,
              "the wide encoder's shuffles place eight-byte notes");
static_assert(longestNote == 14, "four-byte delta, 90 key velocity, four-byte length, 80 key 00");
static_assert(NoteSize(maxVarLenSize) <= noteTemplateSize, "the template holds every note");

// Room an encoder needs in front of it for `entries` entries: each may be
// the longest note (or `longest`, the most an entry of its own writes), and
// the last template copy reaches past its note.
constexpr size_t RoomFor(size_t entries, size_t longest = longestNote) {
    return entries * longest + noteTemplateSize;
}
// The entries an encoder may take into `room` bytes: the inverse of RoomFor.
constexpr size_t EntriesThatFit(size_t room, size_t longest = longestNote) {
    return room < noteTemplateSize ? 0 : (room - noteTemplateSize) / longest;
}
static_assert(EntriesThatFit(RoomFor(7)) == 7 && EntriesThatFit(RoomFor(7) - 1) == 6,
              "RoomFor and EntriesThatFit agree");

// The bytes every note of one sequence shares, with the delta and the keys
// 0: `bytes` is copied whole, then the keys and the delta are put in.
struct NoteTemplate {
    uint8_t bytes[noteTemplateSize];
    size_t offKey;  // offset of the note-off's key
    size_t size;    // bytes of a note with a one-byte delta

    // `channel` 0..15 (channel 1..16 as players number them).
    NoteTemplate(uint8_t velocity, uint32_t ticks, uint8_t channel) : bytes() {
        bytes[1] = static_cast<uint8_t>(noteOnStatus | channel);
        bytes[velocityOffset] = velocity;
        uint8_t* const lengthEnd = PutVarLen(bytes + lengthOffset, ticks < maxDelta ? ticks : maxDelta);
        const size_t lengthSize = static_cast<size_t>(lengthEnd - (bytes + lengthOffset));
        *lengthEnd = static_cast<uint8_t>(noteOffStatus | channel);
        offKey = OffKeyOffset(lengthSize);
        size = NoteSize(lengthSize);
    }
};

// Puts whole notes from the template. It is held in two words, so that it
// stays in registers: every byte stored through a uint8_t pointer could
// alias memory otherwise, and so could the pending delta, which the callers
// keep in a local (a NoteRun) for that reason too.
class NotePutter {
public:
    explicit NotePutter(const NoteTemplate& note) : offKey(note.offKey), size(note.size) {
        std::memcpy(&low, note.bytes, 8);
        std::memcpy(&high, note.bytes + 8, 8);
    }

    // A note right after the one before.
    uint8_t* Put(uint8_t* out, uint8_t key) const {
        std::memcpy(out, &low, 8);
        std::memcpy(out + 8, &high, 8);
        out[noteOnKeyOffset] = key;
        out[offKey] = key;
        return out + size;
    }

    // A note after a rest of at most maxOneByteVarLen ticks: the delta's
    // one byte takes the place of the template's 00.
    uint8_t* PutAfterShortRest(uint8_t* out, uint8_t key, uint32_t delta) const {
        uint8_t* const next = Put(out, key);
        out[0] = static_cast<uint8_t>(delta);
        return next;
    }

    // A note after any rest: the template's 00 lands on the delta's last
    // byte.
    uint8_t* PutAfterRest(uint8_t* out, uint8_t key, uint32_t delta) const {
        if (delta <= maxOneByteVarLen) {
            return PutAfterShortRest(out, key, delta);
        }
        uint8_t* const last = PutVarLen(out, delta) - 1;
        const uint8_t lastByte = *last;
        uint8_t* const next = Put(last, key);
        *last = lastByte;
        return next;
    }

private:
    uint64_t low;
    uint64_t high;
    size_t offKey;
    size_t size;
};

// One note of its own delta (at most maxDelta), velocity and length (above
// maxDelta as maxDelta), the note-on's status left out when `withStatus` is
// false (running status); key and velocity as their low 7 bits. Needs
// longestNote bytes of room; returns the byte after the note.
inline uint8_t* PutNote(uint8_t* out, uint32_t delta, uint8_t key, uint8_t velocity, uint32_t ticks,
                        uint8_t channel, bool withStatus = true) {
    out = PutVarLen(out, delta);
    if (withStatus) {
        *out++ = static_cast<uint8_t>(noteOnStatus | channel);
    }
    out[0] = key & 0x7F;
    out[1] = velocity & 0x7F;
    out = PutVarLen(out + 2, ticks < maxDelta ? ticks : maxDelta);
    out[0] = static_cast<uint8_t>(noteOffStatus | channel);
    out[1] = key & 0x7F;
    out[2] = 0;
    return out + 3;
}

// Puts notes of their own delta, key, velocity and length on one channel,
// each with its note-on's status, as PutNote: most, with a one-byte delta
// and length, from a word that holds the statuses, in a register.
class ChannelNotePutter {
public:
    explicit ChannelNotePutter(uint8_t channel) : channel(channel) {
        const uint8_t bytes[8] = {0, static_cast<uint8_t>(noteOnStatus | channel), 0, 0,
                                  0, static_cast<uint8_t>(noteOffStatus | channel)};
        std::memcpy(&statuses, bytes, 8);
    }

    // `key` and `velocity` below 128.
    uint8_t* Put(uint8_t* out, uint32_t delta, uint8_t key, uint8_t velocity,
                 uint32_t ticks) const {
        if (__builtin_expect((delta | ticks) > maxOneByteVarLen, 0)) {
            if (delta <= maxOneByteVarLen && ticks <= maxTwoByteVarLen) {
                return PutTwoByteLength(out, static_cast<uint8_t>(delta), key, velocity, ticks);
            }
            return PutLong(out, delta, key, velocity, ticks, channel);
        }
        return PutShort(out, static_cast<uint8_t>(delta), key, velocity,
                        static_cast<uint8_t>(ticks));
    }

    // A note whose delta is below 128 and whose length takes two bytes: a
    // dotted note of a pattern.
    uint8_t* PutTwoByteLength(uint8_t* out, uint8_t delta, uint8_t key, uint8_t velocity,
                              uint32_t ticks) const {
        std::memcpy(out, &statuses, 8);
        out[0] = delta;
        out[noteOnKeyOffset] = key;
        out[velocityOffset] = velocity;
        out[lengthOffset] = static_cast<uint8_t>(0x80 | ticks >> 7);
        out[lengthOffset + 1] = static_cast<uint8_t>(ticks & 0x7F);
        out[OffKeyOffset(2) - 1] = static_cast<uint8_t>(noteOffStatus | channel);
        out[OffKeyOffset(2)] = key;
        out[OffKeyOffset(2) + 1] = 0;
        return out + NoteSize(2);
    }

    // A note whose delta and length are each below 128.
    uint8_t* PutShort(uint8_t* out, uint8_t delta, uint8_t key, uint8_t velocity,
                      uint8_t ticks) const {
        // No store of its own for the delta, which is often 0, where the
        // word's first byte is its lowest.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        const uint64_t word = statuses | delta;
        std::memcpy(out, &word, 8);
#else
        std::memcpy(out, &statuses, 8);
        out[0] = delta;
#endif
        out[noteOnKeyOffset] = key;
        out[velocityOffset] = velocity;
        out[lengthOffset] = ticks;
        out[shortOffKeyOffset] = key;
        return out + shortNoteSize;
    }

private:
    // Out of the loops that put notes, which seldom need it.
    [[gnu::noinline]] static uint8_t* PutLong(uint8_t* out, uint32_t delta, uint8_t key,
                                              uint8_t velocity, uint32_t ticks, uint8_t channel) {
        return PutNote(out, delta, key, velocity, ticks, channel);
    }

    uint64_t statuses;
    uint8_t channel;
};

// A meta event's status, and a lyric's type.
constexpr uint8_t metaEventStatus = 0xFF;
constexpr uint8_t lyricType = 0x05;
// A lyric's event without its delta: FF 05, its length (one byte below 128)
// and its bytes.
constexpr size_t lyricHeaderSize = 3;
constexpr size_t LyricSize(size_t length) { return lyricHeaderSize + length; }

// Puts a lyric of one byte, or of two whose second is always `second` (the
// space after a word), from two words held in registers as NotePutter holds
// its note. Each lyric is one store of eight bytes, of which the event after
// it writes over those past the lyric.
class ShortLyricPutter {
public:
    static constexpr size_t longest = LyricSize(2);

    explicit ShortLyricPutter(uint8_t second) {
        const uint8_t one[8] = {metaEventStatus, lyricType, 1};
        const uint8_t two[8] = {metaEventStatus, lyricType, 2, 0, second};
        std::memcpy(&oneByte, one, 8);
        std::memcpy(&twoBytes, two, 8);
    }

    // `first` alone, or with the second byte when `withSecond`.
    uint8_t* Put(uint8_t* out, uint8_t first, bool withSecond) const {
        std::memcpy(out, withSecond ? &twoBytes : &oneByte, 8);
        out[lyricHeaderSize] = first;
        return out + LyricSize(withSecond ? 2 : 1);
    }

private:
    uint64_t oneByte;
    uint64_t twoBytes;
};

}  // namespace tarnwick
