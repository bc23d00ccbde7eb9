// SPDX-License-Identifier: MIT
#include "midi/MIDIFileWriter.h"

#include <cstring>

#include "midi/ShortNotes.h"

namespace tarnwick {

namespace {

constexpr uint8_t metaEvent = 0xFF;
constexpr uint8_t metaCopyright = 0x02;
constexpr uint8_t metaTrackName = 0x03;
constexpr uint8_t metaEndOfTrack = 0x2F;
constexpr uint8_t metaTempo = 0x51;
constexpr uint8_t metaTimeSignature = 0x58;
constexpr uint8_t programChange = 0xC0;
constexpr uint8_t noteOn = 0x90;
constexpr uint8_t noteOff = 0x80;
constexpr uint32_t headerLength = 6;
constexpr uint16_t formatSingleTrack = 0;
constexpr uint32_t microsecondsPerMinute = 60000000;
constexpr uint32_t maxTempo = 0xFFFFFF;  // the field has three bytes

}  // namespace

MIDIFileWriter::MIDIFileWriter(const PathChar* fileName, uint16_t division) {
    if (file.Open(fileName)) {
        WriteHeaderChunk(division, 1);
        BeginTrack();
    }
}

void MIDIFileWriter::WriteBigEndian32(uint32_t value) {
    const uint8_t piece[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    file.Write(piece, sizeof piece);
}

void MIDIFileWriter::WriteHeaderChunk(uint16_t division, uint16_t trackCount) {
    if (!file.IsOpen()) {
        return;
    }
    file.Write("MThd", 4);
    WriteBigEndian32(headerLength);
    const uint8_t fields[6] = {
        static_cast<uint8_t>(formatSingleTrack >> 8), static_cast<uint8_t>(formatSingleTrack),
        static_cast<uint8_t>(trackCount >> 8),        static_cast<uint8_t>(trackCount),
        static_cast<uint8_t>(division >> 8),          static_cast<uint8_t>(division)};
    file.Write(fields, sizeof fields);
}

void MIDIFileWriter::BeginTrack() {
    if (!file.IsOpen()) {
        return;
    }
    file.Write("MTrk", 4);
    trackLengthPos = static_cast<int32_t>(file.Tell());
    WriteBigEndian32(trackLengthPlaceholder);
}

// Meta events cancel running status for the reader, so the writer forgets
// it too; the length is a variable-length quantity, one byte up to 127.
void MIDIFileWriter::WriteTextEvent(uint8_t type, const char* text) {
    if (!file.IsOpen()) {
        return;
    }
    size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length > maxDelta) {
        length = maxDelta;
    }
    FlushDelta();
    const uint8_t piece[2] = {metaEvent, type};
    file.Write(piece, sizeof piece);
    WriteVarLen(static_cast<uint32_t>(length));
    file.Write(text, length);
    runningStatus = noRunningStatus;
}

void MIDIFileWriter::WriteNotesByEvents(const uint8_t* notes, size_t count, uint32_t ticks,
                                        uint8_t velocity) {
    for (size_t i = 0; i < count; ++i) {
        if (notes[i] == rest) {
            AddDelta(ticks);
            continue;
        }
        WriteChannelEvent(noteOn, notes[i], velocity);
        AddDelta(ticks);
        WriteChannelEvent(noteOff, notes[i], 0);
    }
}

void MIDIFileWriter::WriteNoteSequence(const uint8_t* notes, size_t count, uint32_t ticks,
                                       uint8_t velocity) {
    // The longest note: a four-byte delta and status before each event.
    constexpr size_t longestNote = 14;
    // The template is copied whole, wider than the note it holds.
    constexpr size_t templateSize = 16;
    if (!file.IsOpen()) {
        return;
    }

    // The fast encoding below takes notes as they are. Notes above 127, and
    // a note-on just before (whose successor has no status byte), are rare
    // enough to go through the event operations instead. (v + 1) mod 256
    // exceeds 128 exactly for 128..254: a test the compiler can run on many
    // bytes at once.
    uint8_t invalid = 0;
    for (size_t i = 0; i < count; ++i) {
        invalid |= static_cast<uint8_t>(static_cast<uint8_t>(notes[i] + 1) > 128);
    }
    if (invalid != 0 || velocity > 127) {
        WriteNotesByEvents(notes, count, ticks, velocity);
        return;
    }
    size_t next = 0;
    while (runningStatus == noteOn && next < count) {
        WriteNotesByEvents(notes + next++, 1, ticks, velocity);
    }

    // From here every note repeats its status: 00 90 nn vv, the length,
    // 80 nn 00, where only nn changes from note to note, and the 00 in
    // front is the rest before it when there is one.
    const uint32_t length = ticks < maxDelta ? ticks : maxDelta;
    uint8_t note[templateSize] = {0x00, noteOn, 0x00, velocity};
    uint8_t* const lengthEnd = PutVarLen(note + 4, length);
    lengthEnd[0] = noteOff;
    const size_t offKey = static_cast<size_t>(lengthEnd - note) + 1;
    const size_t noteSize = offKey + 2;
    // In two words, so that the template stays in registers: every byte
    // stored through a uint8_t pointer could alias memory otherwise, and so
    // could the pending delta, which is kept in a local for that reason too.
    uint64_t noteLow;
    uint64_t noteHigh;
    std::memcpy(&noteLow, note, 8);
    std::memcpy(&noteHigh, note + 8, 8);
    auto putNote = [&](uint8_t* out, uint8_t key) {
        std::memcpy(out, &noteLow, 8);
        std::memcpy(out + 8, &noteHigh, 8);
        out[2] = key;
        out[offKey] = key;
        return out + noteSize;
    };
    // A note after a rest of fewer than 128 ticks: the one-byte delta takes
    // the place of the template's 00.
    auto putNoteAfter = [&](uint8_t* out, uint8_t key, uint32_t delta) {
        uint8_t* const next = putNote(out, key);
        out[0] = static_cast<uint8_t>(delta);
        return next;
    };
    // One rest between two notes, the common case, is a one-byte delta when
    // the notes are short.
    const bool shortRest = ticks < 0x80;

    uint32_t pending = pendingDelta;
    while (next < count) {
        if (!file.MakeRoom(templateSize + longestNote)) {
            return;
        }
        uint8_t* const start = file.Position();
        uint8_t* out = start;
        const size_t fit = (file.Room() - templateSize) / longestNote;
        const uint8_t* in = notes + next;
        const uint8_t* const end = count - next < fit ? notes + count : in + fit;
        if (shortRest) {
            const NoteRun run = EncodeShortNotes({in, out, pending}, end, note, ticks);
            in = run.in;
            out = run.out;
            pending = run.pending;
        }
        // A rest followed by the note after it, with `pending` ticks of rest
        // in front of that note.
        auto putRestAndNote = [&] {
            while (in != end && *in == rest) {
                pending = ticks < maxDelta - pending ? pending + ticks : maxDelta;
                ++in;
            }
            if (in == end) {
                return;
            }
            const uint8_t key = *in++;
            if (pending < 0x80) {
                out = putNoteAfter(out, key, pending);
            } else {
                // The template's 00 lands on the delta's last byte.
                uint8_t* const last = PutVarLen(out, pending) - 1;
                const uint8_t lastByte = *last;
                out = putNote(last, key);
                *last = lastByte;
            }
            pending = 0;
        };
        if (pending != 0) {
            putRestAndNote();
        }
        // Up to the last rest of the chunk every run of notes ends at a
        // rest, so there the notes need no test for the end.
        const uint8_t* guard = end;
        while (guard > in && guard[-1] != rest) {
            --guard;
        }
        while (in < guard) {
            uint8_t value = *in;
            while (value != rest) {
                out = putNote(out, value);
                value = *++in;
            }
            if (++in == guard) {
                pending = length;
                break;
            }
            if (shortRest && *in != rest) {
                // One rest between two notes, the common case.
                out = putNoteAfter(out, *in++, ticks);
            } else {
                pending = length;
                putRestAndNote();
            }
        }
        if (pending != 0) {
            putRestAndNote();
        }
        // Past the last rest there are only notes.
        while (in < end) {
            out = putNote(out, *in++);
        }
        next = static_cast<size_t>(end - notes);
        file.Advance(static_cast<size_t>(out - start));
        runningStatus = noteOff;
    }
    pendingDelta = pending;
}

void MIDIFileWriter::WriteTrackNameAndProgram(const char* name, uint32_t program) {
    WriteTextEvent(metaTrackName, name);
    WriteByte(0);
    WriteByte(programChange);
    WriteByte(program & 0x7F);
}

void MIDIFileWriter::WriteCopyright(const char* text) { WriteTextEvent(metaCopyright, text); }

void MIDIFileWriter::WriteTimeSignature(uint32_t numerator, uint32_t denominatorPower,
                                        uint32_t clocksPerClick,
                                        uint32_t thirtySecondsPerQuarter) {
    if (!file.IsOpen()) {
        return;
    }
    FlushDelta();
    const uint8_t piece[7] = {metaEvent,
                              metaTimeSignature,
                              4,
                              static_cast<uint8_t>(numerator),
                              static_cast<uint8_t>(denominatorPower),
                              static_cast<uint8_t>(clocksPerClick),
                              static_cast<uint8_t>(thirtySecondsPerQuarter)};
    file.Write(piece, sizeof piece);
    runningStatus = noRunningStatus;
}

// A tempo too slow for the three-byte field (fewer than 4 beats per minute,
// or none) is written as the slowest the field holds.
void MIDIFileWriter::WriteTempo(uint32_t beatsPerMinute) {
    if (!file.IsOpen()) {
        return;
    }
    FlushDelta();
    uint32_t microseconds = beatsPerMinute != 0 ? microsecondsPerMinute / beatsPerMinute : maxTempo;
    if (microseconds > maxTempo) {
        microseconds = maxTempo;
    }
    const uint8_t piece[6] = {metaEvent,
                              metaTempo,
                              3,
                              static_cast<uint8_t>(microseconds >> 16),
                              static_cast<uint8_t>(microseconds >> 8),
                              static_cast<uint8_t>(microseconds)};
    file.Write(piece, sizeof piece);
    runningStatus = noRunningStatus;
}

void MIDIFileWriter::EndTrack() {
    if (!file.IsOpen()) {
        return;
    }
    FlushDelta();
    const uint8_t piece[2] = {metaEvent, metaEndOfTrack};
    file.Write(piece, sizeof piece);
    WriteVarLen(0);
    runningStatus = noRunningStatus;

    const int64_t end = file.Tell();
    file.Seek(trackLengthPos);
    WriteBigEndian32(static_cast<uint32_t>(end - trackLengthPos - 4));
    file.Seek(end);
}

bool MIDIFileWriter::Close() {
    if (file.IsOpen()) {
        EndTrack();
    }
    return file.Close();
}

}  // namespace tarnwick
