// SPDX-License-Identifier: MIT
// Writes one Standard MIDI File of format 0 with a single track.
//
// Time is not written when it passes: AddDelta collects it and the next event
// carries it as its delta, so a rest costs no bytes. Channel events use
// running status. Construction opens the file and begins the track; Close ends
// the track, patches its length and closes the file.
#pragma once

#include <cstdint>

#include "midi/NoteEncoding.h"
#include "platform/FileStream.h"

namespace tarnwick {

// `runningStatus` when no channel event's status may be left out.
constexpr uint8_t noRunningStatus = 0xFF;
// Written in place of the track length until Close knows it.
constexpr uint32_t trackLengthPlaceholder = 60000;

// The data of the fixed meta events, and the bytes the events below write
// with no time pending (a delta of one byte), for the sizes callers sum.
constexpr size_t timeSignatureLength = 4;
constexpr size_t tempoLength = 3;
constexpr size_t keySignatureLength = 2;
constexpr size_t MetaEventSize(size_t length) {
    return 1 + 2 + VarLenSize(static_cast<uint32_t>(length)) + length;
}
constexpr size_t programChangeSize = 3;  // its delta, status and program
constexpr size_t TrackNameAndProgramSize(size_t nameLength) {
    return MetaEventSize(nameLength) + programChangeSize;
}

class MIDIFileWriter {
public:
    // `fileName` null or not openable: the writer stays closed and every
    // operation does nothing. A `trackLength` known beforehand is written at
    // once, and Close then need not go back to patch it.
    MIDIFileWriter(const PathChar* fileName, uint16_t division,
                   uint32_t trackLength = trackLengthPlaceholder);
    // Writes to a file the caller opened and closes; Close leaves it open.
    MIDIFileWriter(BorrowedFile file, uint16_t division,
                   uint32_t trackLength = trackLengthPlaceholder);
    // Writes to memory, or only counts (MemoryTarget).
    MIDIFileWriter(MemoryTarget memory, uint16_t division,
                   uint32_t trackLength = trackLengthPlaceholder);
    ~MIDIFileWriter() { Close(); }
    MIDIFileWriter(const MIDIFileWriter&) = delete;
    MIDIFileWriter& operator=(const MIDIFileWriter&) = delete;

    void WriteHeaderChunk(uint16_t division, uint16_t trackCount);
    void BeginTrack();

    // Saturates at maxDelta, so no delta in the file is ever corrupt.
    void AddDelta(uint32_t ticks) { pendingDelta = AddTicks(pendingDelta, ticks); }

    void FlushDelta() {
        WriteVarLen(pendingDelta);
        pendingDelta = 0;
    }

    // Values above maxDelta are written as maxDelta.
    void WriteVarLen(uint32_t value);
    void WriteByte(uint32_t value) {
        if (file.IsOpen()) {
            file.Put(static_cast<uint8_t>(value));
        }
    }

    // Data bytes are written as their low 7 bits: a byte above 127 would be
    // read as a status byte.
    void WriteChannelEvent(uint32_t status, uint32_t data1, uint32_t data2);

    // A sequence of notes of `ticks` each on `channel` (0..15, channel 1..16
    // to players), a rest for every entry equal to `rest`: the bytes of
    // WriteChannelEvent(0x90 | channel, note, velocity), AddDelta(ticks),
    // WriteChannelEvent(0x80 | channel, note, 0) per note and of
    // AddDelta(ticks) per rest, encoded a whole note at a time.
    static constexpr uint8_t rest = restEntry;
    void WriteNoteSequence(const uint8_t* notes, size_t count, uint32_t ticks, uint8_t velocity,
                           uint8_t channel = 0);
    // The same for entries known to be notes up to 127 or rests and a
    // velocity up to 127, which need not be looked over first.
    void WriteValidNoteSequence(const uint8_t* notes, size_t count, uint32_t ticks,
                                uint8_t velocity, uint8_t channel = 0);

    // One note of its own length and velocity after `restTicks` more of
    // silence: the bytes of AddDelta(restTicks), WriteChannelEvent(0x90 |
    // channel, note, velocity), AddDelta(ticks), WriteChannelEvent(0x80 |
    // channel, note, 0), put in at once.
    void WriteNote(uint32_t restTicks, uint8_t note, uint8_t velocity, uint32_t ticks,
                   uint8_t channel);

    // For encoders that put whole events themselves, a note at a time from
    // NoteEncoding.h: Room(count) is the write position with at least
    // `count` bytes free from it, flushed first when fewer are; null when
    // the writer is closed. FreeBytes says how many are free there. PutNotes
    // takes the bytes from there up to `end`, whose note-ons all repeat
    // their status (as they may after a meta event or a note-off) and whose
    // last event is a note-off on `channel`; a caller that put nothing
    // changes nothing. TakeDelta hands the pending delta over to be written
    // in front of the first event.
    uint8_t* Room(size_t count) { return file.MakeRoom(count) ? file.Position() : nullptr; }
    size_t FreeBytes() const { return file.Room(); }
    void PutNotes(const uint8_t* end, uint8_t channel) {
        const size_t count = static_cast<size_t>(end - file.Position());
        if (count != 0) {
            file.Advance(count);
            runningStatus = static_cast<uint8_t>(noteOffStatus | channel);
        }
    }
    uint32_t TakeDelta() {
        const uint32_t delta = pendingDelta;
        pendingDelta = 0;
        return delta;
    }

    // The program change on `channel` (0..15), where the notes will sound.
    void WriteTrackNameAndProgram(const char* name, uint32_t program, uint8_t channel = 0);
    // A program change alone, with the pending delta.
    void WriteProgram(uint32_t program, uint8_t channel);
    void WriteCopyright(const char* text);
    // A lyric: the syllable sung at the next event.
    void WriteLyric(const char* text, size_t length);
    void WriteTimeSignature(uint32_t numerator, uint32_t denominatorPower,
                            uint32_t clocksPerClick, uint32_t thirtySecondsPerQuarter);
    void WriteTempo(uint32_t beatsPerMinute);
    // `sharps` -7..7, flats below 0.
    void WriteKeySignature(int32_t sharps, bool minor);
    void EndTrack();

    // Ends the track and closes the file, once; true when the whole file was
    // written and closed. Later calls only repeat that answer.
    bool Close();

    bool IsOpen() const { return file.IsOpen(); }
    const StreamStatus& Status() const { return file.Status(); }
    // After Close: the size of the whole file, also when it was not written.
    int64_t Size() const { return file.Tell(); }

private:
    // The meta events the writer knows, by their type byte.
    enum class MetaType : uint8_t {
        Copyright = 0x02,
        TrackName = 0x03,
        Lyric = lyricType,
        EndOfTrack = 0x2F,
        Tempo = 0x51,
        TimeSignature = 0x58,
        KeySignature = 0x59,
    };
    void WriteMetaEvent(MetaType type, const void* data, size_t length);
    void WriteTextEvent(MetaType type, const char* text);
    void WriteNotesByEvents(const uint8_t* notes, size_t count, uint32_t ticks, uint8_t velocity,
                            uint8_t channel);
    void WriteBigEndian32(uint32_t value);
    void PutHeaderChunk(uint16_t division, uint16_t trackCount);
    void PutTrackStart(uint32_t trackLength);

    FileStream file;
    uint32_t pendingDelta = 0;
    uint8_t runningStatus = noRunningStatus;
    int32_t trackLengthPos = 0;
    uint32_t writtenTrackLength = trackLengthPlaceholder;
};

inline void MIDIFileWriter::WriteChannelEvent(uint32_t status, uint32_t data1, uint32_t data2) {
    if (!file.IsOpen()) {
        return;
    }
    FlushDelta();
    uint8_t piece[3];
    size_t size = 0;
    uint8_t statusByte = static_cast<uint8_t>(status);
    if (statusByte != runningStatus) {
        piece[size++] = statusByte;
        runningStatus = statusByte;
    }
    piece[size++] = static_cast<uint8_t>(data1 & 0x7F);
    piece[size++] = static_cast<uint8_t>(data2 & 0x7F);
    file.Write(piece, size);
}

inline void MIDIFileWriter::WriteNote(uint32_t restTicks, uint8_t note, uint8_t velocity,
                                      uint32_t ticks, uint8_t channel) {
    if (!file.MakeRoom(longestNote)) {
        return;
    }
    uint8_t* const start = file.Position();
    const uint32_t delta = AddTicks(pendingDelta, restTicks);
    uint8_t* const end = PutNote(start, delta, note, velocity, ticks, channel,
                                 (noteOnStatus | channel) != runningStatus);
    pendingDelta = 0;
    file.Advance(static_cast<size_t>(end - start));
    runningStatus = static_cast<uint8_t>(noteOffStatus | channel);
}

inline void MIDIFileWriter::WriteVarLen(uint32_t value) {
    if (!file.IsOpen()) {
        return;
    }
    if (value < 0x80) {
        file.Put(static_cast<uint8_t>(value));
        return;
    }
    uint8_t piece[4];
    const uint8_t* const end = PutVarLen(piece, value < maxDelta ? value : maxDelta);
    file.Write(piece, static_cast<size_t>(end - piece));
}

}  // namespace tarnwick
