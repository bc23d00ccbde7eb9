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

// The longest file, a note of the longest delta and length for each byte,
// fits the stream's buffer with the room the note encoder asks for, so that
// it reaches the system in one write and the length patch lands in memory.
constexpr size_t longestOpening = 14 + 8 + 29;  // header, track start, four events
constexpr size_t longestEnd = maxVarLenSize + 3;
static_assert(EntriesThatFit(FileStream::bufferSize - longestOpening - longestEnd) >=
                  maxNoteTextLength,
              "the longest file fits the stream's buffer");

// Everything after the header: the opening, the notes, the end of track.
// The note text's bytes become the notes in place, so no second buffer of
// its size is needed.
inline StreamStatus WriteNotes(MIDIFileWriter& writer, char* noteText, size_t length,
                               uint32_t duration, int32_t instrument) {
    if (!writer.IsOpen()) {
        return writer.Status();
    }
    writer.WriteTrackNameAndProgram("Track 1", static_cast<uint32_t>(instrument) & 0xFF);
    // 4/4 time; 36 MIDI clocks a click, not the usual 24, so that files stay
    // byte for byte as hosts know them.
    writer.WriteTimeSignature(4, 2, 36, 8);
    writer.WriteTempo(quarterNotesPerMinute);

    // Each byte becomes its note, a space a rest: one pass the compiler can
    // vectorise, then the writer encodes the whole run.
    uint8_t* const notes = reinterpret_cast<uint8_t*>(noteText);
    for (size_t i = 0; i < length; ++i) {
        notes[i] = notes[i] == restByte ? MIDIFileWriter::rest : NoteForByte(notes[i]);
    }
    writer.WriteNoteSequence(notes, length, duration, velocity);
    writer.Close();
    return writer.Status();
}

StreamStatus InvalidPath(int systemCode) {
    StreamStatus status;
    status.error = StreamError::InvalidPath;
    status.systemCode = systemCode;
    return status;
}

}  // namespace

StreamStatus WriteNoteText(char* noteText, size_t length, uint32_t duration, const PathChar* path,
                           int32_t instrument) {
    MIDIFileWriter writer(path, ticksPerQuarter);
    return WriteNotes(writer, noteText, length, duration, instrument);
}

StreamStatus WriteNoteText(char* noteText, size_t length, uint32_t duration, BorrowedFile file,
                           int32_t instrument) {
    MIDIFileWriter writer(file, ticksPerQuarter);
    return WriteNotes(writer, noteText, length, duration, instrument);
}

StreamStatus WriteNoteFile(const char16_t* text, uint32_t duration, const char16_t* fileName,
                           int32_t instrument) {
    // The converted path is needed until the file is open, the note text
    // only after: they share their room, so that a call's stack holds little
    // more than the writer.
    union {
        NativePath path;
        char noteText[maxNoteTextLength + 1];
    } scratch;
    int pathError = 0;
    const PathChar* path = ConvertPath(fileName, scratch.path, pathError);
    if (path == nullptr) {
        return InvalidPath(pathError);
    }
    MIDIFileWriter writer(path, ticksPerQuarter);
    if (!writer.IsOpen()) {
        return writer.Status();
    }
    const size_t length =
        text != nullptr ? ConvertToCodePage(text, scratch.noteText, sizeof scratch.noteText) : 0;
    return WriteNotes(writer, scratch.noteText, length, duration, instrument);
}

StreamStatus WriteNoteFileTo(NativeFile file, const char16_t* text, uint32_t duration,
                             int32_t instrument) {
    char noteText[maxNoteTextLength + 1];
    const size_t length = text != nullptr ? ConvertToCodePage(text, noteText, sizeof noteText) : 0;
    return WriteNoteText(noteText, length, duration, BorrowedFile{file}, instrument);
}

}  // namespace tarnwick
