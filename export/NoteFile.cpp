// SPDX-License-Identifier: MIT
#include "export/NoteFile.h"

#include "midi/MIDIFileWriter.h"
#include "platform/TextConversion.h"

namespace tarnwick {

namespace {

constexpr uint16_t ticksPerQuarter = 96;
constexpr uint32_t quarterNotesPerMinute = 15;  // with 96 ticks a quarter: 24 ticks a second
constexpr uint8_t restByte = ' ';
constexpr uint8_t velocity = 127;

}  // namespace

StreamStatus WriteNoteText(const char* noteText, size_t length, uint32_t duration,
                           const PathChar* path, int32_t instrument) {
    MIDIFileWriter writer(path, ticksPerQuarter);
    if (!writer.IsOpen()) {
        return writer.Status();
    }
    writer.WriteTrackNameAndProgram("Track 1", static_cast<uint32_t>(instrument) & 0xFF);
    // 4/4 time; 36 MIDI clocks per click, which is what the handheld wrote.
    writer.WriteTimeSignature(4, 2, 36, 8);
    writer.WriteTempo(quarterNotesPerMinute);

    // Each byte becomes its note, a space a rest: one pass the compiler can
    // vectorise, then the writer encodes the whole run.
    uint8_t notes[maxNoteTextLength];
    size_t done = 0;
    while (done < length) {
        const size_t count = length - done < sizeof notes ? length - done : sizeof notes;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(noteText) + done;
        for (size_t i = 0; i < count; ++i) {
            notes[i] = bytes[i] == restByte ? MIDIFileWriter::rest : NoteForByte(bytes[i]);
        }
        writer.WriteNoteSequence(notes, count, duration, velocity);
        done += count;
    }
    writer.Close();
    return writer.Status();
}

StreamStatus WriteNoteFile(const char16_t* text, uint32_t duration, const char16_t* fileName,
                           int32_t instrument) {
    char noteText[maxNoteTextLength + 1];
    const size_t length = text != nullptr ? ConvertToCodePage(text, noteText, sizeof noteText) : 0;
    NativePath storage;
    int pathError = 0;
    const PathChar* path = ConvertPath(fileName, storage, pathError);
    if (path == nullptr) {
        StreamStatus status;
        status.error = StreamError::InvalidPath;
        status.systemCode = pathError;
        return status;
    }
    return WriteNoteText(noteText, length, duration, path, instrument);
}

}  // namespace tarnwick
