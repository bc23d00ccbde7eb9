// SPDX-License-Identifier: MIT
#include "midi/MIDIFileWriter.h"

#include <cstring>

#if TARNWICK_HAVE_SSE2
#include <emmintrin.h>
#endif

#include "midi/ShortNotes.h"

namespace tarnwick {

namespace {

constexpr uint8_t programChange = 0xC0;
constexpr uint32_t headerLength = 6;
constexpr uint16_t formatSingleTrack = 0;
constexpr uint32_t microsecondsPerMinute = 60000000;
constexpr uint32_t maxTempo = 0xFFFFFF;  // the field has three bytes

}  // namespace

inline void MIDIFileWriter::WriteBigEndian32(uint32_t value) {
    const uint8_t piece[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    file.Write(piece, sizeof piece);
}

// The header chunk and the track's start on an open file; inline, so that
// construction writes them without a call.
inline void MIDIFileWriter::PutHeaderChunk(uint16_t division, uint16_t trackCount) {
    file.Write("MThd", 4);
    WriteBigEndian32(headerLength);
    const uint8_t fields[6] = {
        static_cast<uint8_t>(formatSingleTrack >> 8), static_cast<uint8_t>(formatSingleTrack),
        static_cast<uint8_t>(trackCount >> 8),        static_cast<uint8_t>(trackCount),
        static_cast<uint8_t>(division >> 8),          static_cast<uint8_t>(division)};
    file.Write(fields, sizeof fields);
}

inline void MIDIFileWriter::PutTrackStart(uint32_t trackLength) {
    file.Write("MTrk", 4);
    trackLengthPos = static_cast<int32_t>(file.Tell());
    writtenTrackLength = trackLength;
    WriteBigEndian32(trackLength);
}

MIDIFileWriter::MIDIFileWriter(const PathChar* fileName, uint16_t division, uint32_t trackLength) {
    if (file.Open(fileName)) {
        PutHeaderChunk(division, 1);
        PutTrackStart(trackLength);
    }
}

MIDIFileWriter::MIDIFileWriter(BorrowedFile borrowed, uint16_t division, uint32_t trackLength) {
    if (file.Attach(borrowed)) {
        PutHeaderChunk(division, 1);
        PutTrackStart(trackLength);
    }
}

MIDIFileWriter::MIDIFileWriter(MemoryTarget memory, uint16_t division, uint32_t trackLength) {
    if (file.Attach(memory)) {
        PutHeaderChunk(division, 1);
        PutTrackStart(trackLength);
    }
}

void MIDIFileWriter::WriteHeaderChunk(uint16_t division, uint16_t trackCount) {
    if (file.IsOpen()) {
        PutHeaderChunk(division, trackCount);
    }
}

void MIDIFileWriter::BeginTrack() {
    if (file.IsOpen()) {
        PutTrackStart(trackLengthPlaceholder);
    }
}

// Every meta event: its delta, FF, the type, the length as a
// variable-length quantity and the data. Meta events cancel running status
// for the reader, so the writer forgets it too.
// Inline, so that the fixed events' lengths fold into their callers.
inline void MIDIFileWriter::WriteMetaEvent(MetaType type, const void* data, size_t length) {
    if (!file.IsOpen()) {
        return;
    }
    FlushDelta();
    if (length > maxDelta) {
        length = maxDelta;
    }
    uint8_t piece[2 + maxVarLenSize] = {metaEventStatus, static_cast<uint8_t>(type)};
    const uint8_t* const pieceEnd = PutVarLen(piece + 2, static_cast<uint32_t>(length));
    file.Write(piece, static_cast<size_t>(pieceEnd - piece));
    if (length != 0) {
        file.Write(data, length);
    }
    runningStatus = noRunningStatus;
}

void MIDIFileWriter::WriteTextEvent(MetaType type, const char* text) {
    WriteMetaEvent(type, text, text != nullptr ? std::strlen(text) : 0);
}

void MIDIFileWriter::WriteNotesByEvents(const uint8_t* notes, size_t count, uint32_t ticks,
                                        uint8_t velocity, uint8_t channel) {
    for (size_t i = 0; i < count; ++i) {
        if (notes[i] == rest) {
            AddDelta(ticks);
            continue;
        }
        WriteChannelEvent(noteOnStatus | channel, notes[i], velocity);
        AddDelta(ticks);
        WriteChannelEvent(noteOffStatus | channel, notes[i], 0);
    }
}

namespace {

// The encoding below takes notes as they are. Notes above 127 (masked by
// the event operations) and a velocity above 127 are rare enough to go
// through the events instead. (v + 1) mod 256 exceeds 128 exactly for
// 128..254: a test the compiler can run on many bytes at once.
bool NeedsEvents(const uint8_t* notes, size_t count, uint8_t velocity) {
    uint8_t invalid = 0;
    for (size_t i = 0; i < count; ++i) {
        invalid |= static_cast<uint8_t>(static_cast<uint8_t>(notes[i] + 1) > 128);
    }
    return invalid != 0 || velocity > 127;
}

// Rests, adding up in `run.pending`, then the note after them, if there is
// one before `end`.
inline void PutRestsThenNote(NoteRun& run, const uint8_t* end, uint32_t ticks,
                             const NotePutter& putter) {
    while (run.in != end && *run.in == MIDIFileWriter::rest) {
        run.pending = AddTicks(run.pending, ticks);
        ++run.in;
    }
    if (run.in == end) {
        return;
    }
    run.out = putter.PutAfterRest(run.out, *run.in++, run.pending);
    run.pending = 0;
}

// Encodes the entries from `run.in` to `end`, for which the output has
// room, and returns where it stands. `length` is the note's length, the
// rest a single entry adds; `shortRest` that it is at most
// maxOneByteVarLen, when the wide encoder takes what it can first.
NoteRun EncodeChunk(NoteRun run, const uint8_t* end, uint32_t length, bool shortRest,
                    const NoteTemplate& note, const NotePutter& putter) {
    if (shortRest) {
        run = EncodeShortNotes(run, end, note.bytes, static_cast<uint8_t>(length));
    }
    if (run.pending != 0) {
        PutRestsThenNote(run, end, length, putter);
    }
    // Up to the last rest of the chunk every run of notes ends at a rest,
    // so there the notes need no test for the end.
    const uint8_t* guard = end;
    while (guard > run.in && guard[-1] != MIDIFileWriter::rest) {
        --guard;
    }
    while (run.in < guard) {
        uint8_t value = *run.in;
        while (value != MIDIFileWriter::rest) {
            run.out = putter.Put(run.out, value);
            value = *++run.in;
        }
        if (++run.in == guard) {
            run.pending = length;
            break;
        }
        if (shortRest && *run.in != MIDIFileWriter::rest) {
            // One rest between two notes, the common case.
            run.out = putter.PutAfterShortRest(run.out, *run.in++, length);
        } else {
            run.pending = length;
            PutRestsThenNote(run, end, length, putter);
        }
    }
    if (run.pending != 0) {
        PutRestsThenNote(run, end, length, putter);
    }
    // Past the last rest there are only notes.
    while (run.in < end) {
        run.out = putter.Put(run.out, *run.in++);
    }
    return run;
}

// The bytes a note sequence's entries take after `pending` ticks of rest,
// and the rest after the last note, as EncodeChunk writes them: each note
// its delta and 6 bytes besides its length's. Only a note after two rests
// or more can take more than one byte of delta when a rest does; the
// others are counted, not looked at one by one.
struct NoteSequenceSize {
    size_t bytes;
    uint32_t pending;
};

// Out of line: the encoder's loop keeps its registers.
[[gnu::noinline]] NoteSequenceSize CountNotes(const uint8_t* notes, size_t count,
                                              uint32_t length, uint32_t pending) {
    const size_t noteSize = NoteSize(VarLenSize(length)) - 1;
    size_t restCount = count != 0 && notes[0] == MIDIFileWriter::rest ? 1 : 0;
    unsigned restAfterRest = 0;
    size_t i = 1;
#if TARNWICK_HAVE_SSE2
    // Sixteen entries at a time, each with the one before it.
    const __m128i rests = _mm_set1_epi8(static_cast<char>(MIDIFileWriter::rest));
    const __m128i ones = _mm_set1_epi8(1);
    __m128i restSums = _mm_setzero_si128();
    __m128i twice = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i rest =
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(notes + i)), rests);
        const __m128i restBefore =
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(notes + i - 1)), rests);
        restSums = _mm_add_epi64(restSums,
                                 _mm_sad_epu8(_mm_and_si128(rest, ones), _mm_setzero_si128()));
        twice = _mm_or_si128(twice, _mm_and_si128(rest, restBefore));
    }
    alignas(16) uint64_t sums[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), restSums);
    restCount += static_cast<size_t>(sums[0] + sums[1]);
    restAfterRest = static_cast<unsigned>(_mm_movemask_epi8(twice));
#endif
    for (; i < count; ++i) {
        const unsigned rest = notes[i] == MIDIFileWriter::rest ? 1 : 0;
        restCount += rest;
        restAfterRest |= rest & (notes[i - 1] == MIDIFileWriter::rest ? 1 : 0);
    }
    const size_t noteCount = count - restCount;
    size_t trailing = 0;  // rests after the last note
    while (trailing < count && notes[count - 1 - trailing] == MIDIFileWriter::rest) {
        ++trailing;
    }
    if (restAfterRest == 0 && length <= maxOneByteVarLen && pending <= maxOneByteVarLen &&
        noteCount != 0) {
        // One byte of delta for each note; a rest carried in lands on the
        // first, unless a rest is there too.
        const bool firstAfterTwo = pending != 0 && notes[0] == MIDIFileWriter::rest &&
                                   AddTicks(pending, length) > maxOneByteVarLen;
        if (!firstAfterTwo) {
            return {noteCount * (noteSize + 1), trailing != 0 ? length : 0};
        }
    }
    NoteSequenceSize size = {0, pending};
    for (size_t i = 0; i < count; ++i) {
        if (notes[i] == MIDIFileWriter::rest) {
            size.pending = AddTicks(size.pending, length);
        } else {
            size.bytes += VarLenSize(size.pending) + noteSize;
            size.pending = 0;
        }
    }
    return size;
}

}  // namespace

void MIDIFileWriter::WriteNoteSequence(const uint8_t* notes, size_t count, uint32_t ticks,
                                       uint8_t velocity, uint8_t channel) {
    if (!file.IsOpen() || count == 0) {
        return;
    }
    if (NeedsEvents(notes, count, velocity)) {
        WriteNotesByEvents(notes, count, ticks, velocity, channel & 0x0F);
        return;
    }
    WriteValidNoteSequence(notes, count, ticks, velocity, channel);
}

void MIDIFileWriter::WriteValidNoteSequence(const uint8_t* notes, size_t count, uint32_t ticks,
                                            uint8_t velocity, uint8_t channel) {
    if (!file.IsOpen() || count == 0) {
        return;
    }
    channel &= 0x0F;
    // After a note-on the first note would leave out its status.
    size_t next = 0;
    while (runningStatus == (noteOnStatus | channel) && next < count) {
        WriteNotesByEvents(notes + next++, 1, ticks, velocity, channel);
    }

    // From here every note repeats its status, and only its key and the
    // rest in front change from note to note.
    const uint32_t length = ticks < maxDelta ? ticks : maxDelta;
    if (file.IsCounter()) {
        const NoteSequenceSize counted = CountNotes(notes + next, count - next, length, pendingDelta);
        file.Count(counted.bytes);
        pendingDelta = counted.pending;
        if (counted.bytes != 0) {
            runningStatus = noteOffStatus | channel;
        }
        return;
    }
    const NoteTemplate note(velocity, length, channel);
    const NotePutter putter(note);
    NoteRun run = {notes + next, nullptr, pendingDelta};
    const uint8_t* const last = notes + count;
    while (run.in != last) {
        if (!file.MakeRoom(RoomFor(1))) {
            return;
        }
        uint8_t* const start = file.Position();
        const size_t fit = EntriesThatFit(file.Room());
        const uint8_t* const end = static_cast<size_t>(last - run.in) < fit ? last : run.in + fit;
        run.out = start;
        run = EncodeChunk(run, end, length, length <= maxOneByteVarLen, note, putter);
        file.Advance(static_cast<size_t>(run.out - start));
        // A chunk of rests alone writes no event, and leaves the status be.
        if (run.out != start) {
            runningStatus = noteOffStatus | channel;
        }
    }
    pendingDelta = run.pending;
}

void MIDIFileWriter::WriteTrackNameAndProgram(const char* name, uint32_t program, uint8_t channel) {
    WriteTextEvent(MetaType::TrackName, name);
    WriteByte(0);
    WriteByte(programChange | (channel & 0x0F));
    WriteByte(program & 0x7F);
}

void MIDIFileWriter::WriteProgram(uint32_t program, uint8_t channel) {
    FlushDelta();
    WriteByte(programChange | (channel & 0x0F));
    WriteByte(program & 0x7F);
    runningStatus = noRunningStatus;
}

void MIDIFileWriter::WriteCopyright(const char* text) {
    WriteTextEvent(MetaType::Copyright, text);
}

void MIDIFileWriter::WriteLyric(const char* text, size_t length) {
    WriteMetaEvent(MetaType::Lyric, text, length);
}

void MIDIFileWriter::WriteTimeSignature(uint32_t numerator, uint32_t denominatorPower,
                                        uint32_t clocksPerClick, uint32_t thirtySecondsPerQuarter) {
    const uint8_t data[timeSignatureLength] = {
        static_cast<uint8_t>(numerator), static_cast<uint8_t>(denominatorPower),
        static_cast<uint8_t>(clocksPerClick), static_cast<uint8_t>(thirtySecondsPerQuarter)};
    WriteMetaEvent(MetaType::TimeSignature, data, sizeof data);
}

void MIDIFileWriter::WriteKeySignature(int32_t sharps, bool minor) {
    const uint8_t data[keySignatureLength] = {static_cast<uint8_t>(static_cast<int8_t>(sharps)),
                                              static_cast<uint8_t>(minor ? 1 : 0)};
    WriteMetaEvent(MetaType::KeySignature, data, sizeof data);
}

// A tempo too slow for the three-byte field (fewer than 4 beats per minute,
// or none) is written as the slowest the field holds.
void MIDIFileWriter::WriteTempo(uint32_t beatsPerMinute) {
    uint32_t microseconds = beatsPerMinute != 0 ? microsecondsPerMinute / beatsPerMinute : maxTempo;
    if (microseconds > maxTempo) {
        microseconds = maxTempo;
    }
    const uint8_t data[tempoLength] = {static_cast<uint8_t>(microseconds >> 16),
                                       static_cast<uint8_t>(microseconds >> 8),
                                       static_cast<uint8_t>(microseconds)};
    WriteMetaEvent(MetaType::Tempo, data, sizeof data);
}

void MIDIFileWriter::EndTrack() {
    if (!file.IsOpen()) {
        return;
    }
    WriteMetaEvent(MetaType::EndOfTrack, nullptr, 0);
    const int64_t end = file.Tell();
    const uint32_t trackLength = static_cast<uint32_t>(end - trackLengthPos - 4);
    // A length known beforehand is in place already: a pipe cannot go back.
    if (trackLength != writtenTrackLength) {
        file.Seek(trackLengthPos);
        WriteBigEndian32(trackLength);
        file.Seek(end);
    }
}

bool MIDIFileWriter::Close() {
    if (file.IsOpen()) {
        EndTrack();
    }
    return file.Close();
}

}  // namespace tarnwick
