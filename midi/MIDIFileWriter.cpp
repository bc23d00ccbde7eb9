#include "midi/MIDIFileWriter.h"

#include <cstring>

namespace tarnwick {

namespace {

constexpr uint8_t metaEvent = 0xFF;
constexpr uint8_t metaCopyright = 0x02;
constexpr uint8_t metaTrackName = 0x03;
constexpr uint8_t metaEndOfTrack = 0x2F;
constexpr uint8_t metaTempo = 0x51;
constexpr uint8_t metaTimeSignature = 0x58;
constexpr uint8_t programChange = 0xC0;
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
