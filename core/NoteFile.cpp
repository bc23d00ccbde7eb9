// SPDX-License-Identifier: MIT
// The C++ entries of tarnwick/tarnwick.hpp: the note text, the opening and
// the notes, into a file, a caller's descriptor or memory.
#include "tarnwick/tarnwick.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/Entries.h"
#include "core/Harmony.h"
#include "core/Melody.h"
#include "core/NoteMapping.h"
#include "midi/MIDIFileWriter.h"
#include "platform/CodePageConversion.h"
#include "platform/TextConversion.h"
#include "platform/UTF8.h"

namespace tarnwick {

namespace {

constexpr size_t headerAndTrackStart = 14 + 8;
constexpr uint16_t defaultDivision = NoteOptions().division;
static_assert(maxDuration == maxDelta, "the longest note is the longest delta");

// The exported call's file: the options at their defaults but the two it
// takes, the others constants that the compiler folds into its path.
struct ModuleOptions {
    uint32_t duration;
    uint8_t program;
    static constexpr uint8_t velocity = NoteOptions().velocity;
    static constexpr uint8_t channel = NoteOptions().channel;
    static constexpr uint32_t tempo = NoteOptions().tempo;
};

inline ModuleOptions ExportOptions(uint32_t duration, int32_t instrument) {
    return {duration, static_cast<uint8_t>(static_cast<uint32_t>(instrument) & 0x7F)};
}

// The notes' channel as the writer numbers channels, 0..15.
template <typename Options>
constexpr uint8_t WriterChannel(const Options& options) {
    return static_cast<uint8_t>(options.channel - 1);
}

// The opening's events, each with the most it writes worked out from what
// it writes; no time is pending before any of them.
struct TrackNameAndProgram {
    static constexpr char name[] = "Track 1";
    static constexpr size_t longest = TrackNameAndProgramSize(sizeof name - 1);
    template <typename Options>
    static void Write(MIDIFileWriter& writer, const Options& options) {
        writer.WriteTrackNameAndProgram(name, options.program, WriterChannel(options));
    }
};

// 4/4 time; 36 MIDI clocks a click, not the usual 24, so that files stay
// byte for byte as hosts know them.
struct TimeSignature {
    static constexpr uint8_t fields[timeSignatureLength] = {4, 2, 36, 8};
    static constexpr size_t longest = MetaEventSize(sizeof fields);
    template <typename Options>
    static void Write(MIDIFileWriter& writer, const Options&) {
        writer.WriteTimeSignature(fields[0], fields[1], fields[2], fields[3]);
    }
};

struct Tempo {
    static constexpr size_t longest = MetaEventSize(tempoLength);
    template <typename Options>
    static void Write(MIDIFileWriter& writer, const Options& options) {
        writer.WriteTempo(options.tempo);
    }
};

// One list both writes the events and sums their sizes, so that an event
// added to the opening counts in the room below, or fails the build for
// want of its size.
template <typename... Events>
struct EventsInOrder {
    static constexpr size_t longest = (Events::longest + ...);
    template <typename Options>
    static void Write(MIDIFileWriter& writer, const Options& options) {
        (Events::Write(writer, options), ...);
    }
};

using Opening = EventsInOrder<TrackNameAndProgram, TimeSignature, Tempo>;

// The musical modes' time signature, the rhythm's meter, with a click each
// beat.
struct MeterSignature {
    static constexpr size_t longest = MetaEventSize(timeSignatureLength);
    static void Write(MIDIFileWriter& writer, const NoteOptions& options) {
        const Meter meter = MeterFor(options);
        const uint32_t power = meter.denominator == 8 ? 3 : 2;
        writer.WriteTimeSignature(meter.numerator, power, 96 / meter.denominator, 8);
    }
};

// Only where a key matters.
struct KeySignatureEvent {
    static constexpr size_t longest = MetaEventSize(keySignatureLength);
    static void Write(MIDIFileWriter& writer, const NoteOptions& options) {
        if (HasKey(options)) {
            const KeySignature key = KeySignatureFor(options);
            writer.WriteKeySignature(key.sharps, key.minor);
        }
    }
};

using MusicalOpening = EventsInOrder<TrackNameAndProgram, MeterSignature, KeySignatureEvent, Tempo>;
static_assert(MusicalOpening::longest == Opening::longest + KeySignatureEvent::longest,
              "a melody's opening is the module's and a key signature");

// The longest file without lyrics, a note of the longest delta and length
// for each byte, fits the stream's buffer with the room the note encoder
// asks for, so that it reaches the system in one write and the length patch
// lands in memory. Files with lyrics can be longer: their track length is
// counted first.
constexpr size_t longestOpening = headerAndTrackStart + Opening::longest;
constexpr size_t longestEnd = maxVarLenSize + 3;
static_assert(EntriesThatFit(FileStream::bufferSize - longestOpening - longestEnd) >=
                  maxNoteTextLength,
              "the longest file fits the stream's buffer");

// Each note with its byte as a lyric in front: the lyric takes the rest
// before the note, the note-on follows at once. A note before a rest takes
// the space into its lyric, so that players that join the syllables keep the
// words apart. Each lyric and note put from templates, as many at once as
// the stream has room for. Out of line, as the next, so that the exported
// call's own path stays as small as it was.
[[gnu::noinline]] void WriteNotesWithLyrics(MIDIFileWriter& writer, const char* noteText,
                                            size_t length, const NoteOptions& options) {
    // A delta, the lyric and the note.
    constexpr size_t longestSungNote = maxVarLenSize + ShortLyricPutter::longest + longestNote;
    const NoteMap map(options);
    const uint8_t channel = WriterChannel(options);
    const NoteTemplate note(options.velocity & 0x7F,
                            options.duration < maxDelta ? options.duration : maxDelta, channel);
    const NotePutter putter(note);
    const ShortLyricPutter lyric(restByte);
    const uint8_t* const text = reinterpret_cast<const uint8_t*>(noteText);
    // A local: the stores through `out` could be to the options.
    const uint32_t duration = options.duration;
    uint32_t pending = writer.TakeDelta();
    size_t i = 0;
    while (i < length) {
        uint8_t* out = writer.Room(RoomFor(1, longestSungNote));
        if (out == nullptr) {
            return;
        }
        const size_t fit = EntriesThatFit(writer.FreeBytes(), longestSungNote);
        const size_t end = length - i < fit ? length : i + fit;
        for (; i < end; ++i) {
            const uint8_t key = map.notes[text[i]];
            if (key == MIDIFileWriter::rest) {
                pending = AddTicks(pending, duration);
                continue;
            }
            if (pending <= maxOneByteVarLen) {
                *out++ = static_cast<uint8_t>(pending);
            } else {
                out = PutVarLen(out, pending);
            }
            pending = 0;
            out = lyric.Put(out, text[i], i + 1 < length && text[i + 1] == restByte);
            // The template's delta is the note-on's 00; the map's notes are
            // below 128.
            out = putter.Put(out, key);
        }
        writer.PutNotes(out, channel);
    }
    writer.AddDelta(pending);
}

// A note's lyric in a musical mode: its byte and the spaces and punctuation
// after it, without control characters, so that joined lyrics read as the
// text. Puts it at `lyric` (room for longestMelodyLyric) and returns its
// length.
constexpr size_t longestMelodyLyric = 32;
// Whether a lyric keeps each byte: 1 for all but control characters.
struct LyricBytes {
    uint8_t keeps[256];
    constexpr LyricBytes() : keeps() {
        for (int b = 0; b < 256; ++b) {
            keeps[b] = b >= 0x20 && b != 0x7F ? 1 : 0;
        }
    }
};
constexpr LyricBytes inLyric;
inline size_t PutMelodyLyric(uint8_t* lyric, const uint8_t* source, size_t bytes) {
    size_t size = 0;
    for (size_t i = 0; i < bytes && size < longestMelodyLyric; ++i) {
        lyric[size] = source[i];
        size += inLyric.keeps[source[i]];
    }
    return size;
}
inline size_t PutMelodyLyric(uint8_t* lyric, const char* noteText, const MelodyStep& step) {
    return PutMelodyLyric(lyric, reinterpret_cast<const uint8_t*>(noteText) + step.source,
                          step.sourceEnd - step.source);
}

void WriteMelodyLyric(MIDIFileWriter& writer, const char* noteText, const MelodyStep& step) {
    uint8_t lyric[longestMelodyLyric];
    const size_t size = PutMelodyLyric(lyric, noteText, step);
    if (size > 0) {
        writer.WriteLyric(reinterpret_cast<const char*>(lyric), size);
    }
}

// The events of an accompanied piece waiting for their time, earliest
// first, and at one time every note-off before any note-on, so that a note
// struck again is not cut short by its own end.
class PendingEvents {
public:
    void Add(uint64_t at, uint8_t status, uint8_t note, uint8_t velocity) {
        if (count == capacity) {
            // Never reached: a bar holds at most 11 beats.
            WriteFirst();
        }
        const bool on = (status & 0xF0) == noteOnStatus;
        size_t i = count++;
        for (; i > 0 && Later(events[i - 1], at, on); --i) {
            events[i] = events[i - 1];
        }
        events[i] = {at, status, note, velocity};
    }
    // Writes every event up to `until`.
    void WriteUntil(uint64_t until) {
        size_t written = 0;
        while (written < count && events[written].at <= until) {
            Write(events[written++]);
        }
        std::memmove(events, events + written, (count - written) * sizeof *events);
        count -= written;
    }

    MIDIFileWriter* writer = nullptr;
    uint64_t now = 0;  // the time of the last event written

private:
    struct Event {
        uint64_t at;
        uint8_t status;
        uint8_t note;
        uint8_t velocity;
    };
    static bool Later(const Event& event, uint64_t at, bool on) {
        return event.at > at || (event.at == at && !on && (event.status & 0xF0) == noteOnStatus);
    }
    void Write(const Event& event) {
        writer->AddDelta(static_cast<uint32_t>(HeldRest(event.at - now)));
        now = event.at;
        writer->WriteChannelEvent(event.status, event.note, event.velocity);
    }
    void WriteFirst() {
        Write(events[0]);
        std::memmove(events, events + 1, --count * sizeof *events);
    }
    static constexpr size_t capacity = 48;
    Event events[capacity];
    size_t count = 0;
};

// A melody with its accompaniment on a second channel, in one track: the
// events in time order, so that any player of format 0 plays both.
[[gnu::noinline]] void WriteAccompaniedMelody(MIDIFileWriter& writer, const char* noteText,
                                              size_t length, const NoteOptions& options) {
    const uint8_t channel = WriterChannel(options);
    const uint8_t chordChannel = static_cast<uint8_t>(AccompanimentChannel(options) - 1);
    writer.WriteProgram(AccompanimentProgram(options), chordChannel);
    PendingEvents pending;
    pending.writer = &writer;
    uint64_t end = 0;
    auto sink = [&](const PieceNote& note) {
        const uint8_t on = note.melody ? channel : chordChannel;
        if (note.melody) {
            pending.WriteUntil(note.start);
            writer.AddDelta(static_cast<uint32_t>(HeldRest(note.start - pending.now)));
            pending.now = note.start;
            if (options.lyrics) {
                WriteMelodyLyric(writer, noteText, *note.step);
            }
            writer.WriteChannelEvent(noteOnStatus | channel, note.note, note.velocity);
            end = note.start + note.length;
        } else {
            pending.Add(note.start, static_cast<uint8_t>(noteOnStatus | on), note.note,
                        note.velocity);
        }
        pending.Add(note.start + note.length, static_cast<uint8_t>(noteOffStatus | on), note.note,
                    0);
    };
    const uint64_t trailing = PlayPiece(noteText, length, options, sink);
    pending.WriteUntil(UINT64_MAX);
    const uint64_t last = end + trailing;
    writer.AddDelta(static_cast<uint32_t>(HeldRest(last > pending.now ? last - pending.now : 0)));
}

// The melody's notes, and their lyrics where asked, put straight into the
// stream's room as the melody gives them. PlayMelody's loop is inlined
// where this is made, so that the output pointer stays in a register there:
// it would be read and written again for every note if the sink's fields
// could be reached through the bytes it stores. With lyrics or without, a
// loop of its own, which need not ask for every note.
template <bool lyrics>
class MelodyPutter {
public:
    // A note and its lyric after their delta.
    static constexpr size_t longestSungNote =
        maxVarLenSize + LyricSize(longestMelodyLyric) + longestNote;

    MelodyPutter(MIDIFileWriter& writer, const char* noteText, const NoteOptions& options)
        : writer(writer),
          noteText(noteText),
          note(WriterChannel(options)),
          channel(WriterChannel(options)) {}

    // Room for `notes` notes at once without lyrics: in the caller's memory
    // where it holds as many of the longest notes, else in the stream's
    // buffer, which always does. With lyrics for one at a time, asked again
    // when it runs out. False if the writer is closed.
    bool Begin(size_t notes) {
        out = writer.Room(lyrics ? RoomFor(1, longestSungNote) : RoomFor(notes));
        refill = out + (lyrics ? writer.FreeBytes() - RoomFor(1, longestSungNote) : 0);
        return out != nullptr;
    }

    void operator()(const MelodyStep& step) {
        Put(step, reinterpret_cast<const uint8_t*>(noteText) + step.source,
            step.sourceEnd - step.source);
    }
    // A note, with its lyric of the `bytes` from `source` if asked: inlined
    // into the fast loop's note too, which would otherwise hand the sink
    // over and keep its fields in memory.
    [[gnu::always_inline]] void Put(const MelodyStep& step, const uint8_t* source, size_t bytes) {
        uint32_t delta = static_cast<uint32_t>(step.rest);
        uint8_t* at = out;
        if (lyrics) {
            if (at > refill) {
                // The writer stays open until it is closed: there is room.
                writer.PutNotes(at, channel);
                Begin(1);
                at = out;
            }
            // The lyric takes the delta, the note-on follows at once.
            uint8_t* const lyric = PutVarLen(at, delta);
            const size_t size = PutMelodyLyric(lyric + lyricHeaderSize, source, bytes);
            if (size > 0) {
                lyric[0] = metaEventStatus;
                lyric[1] = lyricType;
                lyric[2] = static_cast<uint8_t>(size);
                at = lyric + LyricSize(size);
                delta = 0;
            }
        }
        out = note.Put(at, delta, step.note, step.velocity, step.length);
    }

    static constexpr bool putsOneByteTimes = !lyrics;
    void operator()(const MelodyStep& step, OneByteTimes times) {
        uint8_t* at = out;
        uint8_t delta = static_cast<uint8_t>(step.rest);
        if constexpr (lyrics) {
            // The lyric of a note inside a word (its byte), or at a word's
            // end before the next note (its byte and the one after, but a
            // control character): the delta, the lyric's event and the note
            // at once; any other lyric as every note's.
            if (times.bytes > 2 || at > refill) {
                Put(step, times.source, times.bytes);
                return;
            }
            const uint8_t second = times.source[1];
            const size_t size = 1 + (inLyric.keeps[second] & (times.bytes - 1));
            at[0] = delta;
            at[1] = metaEventStatus;
            at[2] = lyricType;
            at[3] = static_cast<uint8_t>(size);
            at[4] = times.source[0];
            at[5] = second;
            at += 1 + LyricSize(size);
            delta = 0;
        }
        out = note.PutShort(at, delta, step.note, step.velocity, static_cast<uint8_t>(step.length));
    }

    // Each of the pattern's values' notes after no rest, made up once.
    void MakePatternNotes(const NoteOptions& options) {
        for (size_t i = 0; i < options.patternLength; ++i) {
            const NoteTemplate made(0, ValueTicks(options.pattern[i], options.division), channel);
            std::memcpy(patternNotes[i], made.bytes, noteTemplateSize);
            patternOffKeys[i] = static_cast<uint8_t>(made.offKey);
            patternSizes[i] = static_cast<uint8_t>(made.size);
        }
    }
    void operator()(const MelodyStep& step, PatternValue value) {
        if constexpr (lyrics) {
            (*this)(step);
            return;
        }
        std::memcpy(out, patternNotes[value.index], noteTemplateSize);
        out[noteOnKeyOffset] = step.note;
        out[velocityOffset] = step.velocity;
        out[patternOffKeys[value.index]] = step.note;
        out += patternSizes[value.index];
    }

    void End() { writer.PutNotes(out, channel); }

private:
    MIDIFileWriter& writer;
    const char* noteText;
    const ChannelNotePutter note;
    // Without lyrics, each of the pattern's values' note after no rest.
    static constexpr size_t patternNotesKept = lyrics ? 1 : maxPatternLength;
    alignas(16) uint8_t patternNotes[patternNotesKept][noteTemplateSize];
    uint8_t patternOffKeys[patternNotesKept];
    uint8_t patternSizes[patternNotesKept];
    uint8_t* out = nullptr;
    const uint8_t* refill = nullptr;  // with lyrics: past it a note may not fit
    const uint8_t channel;
};

// The melody's notes after the opening, by one mapping's pitch and one
// rhythm (or anyRhythm), each a function of its own, so that its registers
// go to its own loops; the trailing rest pending after them.
template <bool lyrics, typename Pitch, int rhythm>
[[gnu::noinline]] void PutMelodyAs(MIDIFileWriter& writer, const char* noteText, size_t length,
                                   const NoteOptions& options) {
    MelodyPutter<lyrics> sink(writer, noteText, options);
    if (!sink.Begin(length + 1)) {
        return;
    }
    if constexpr (!lyrics && rhythm == static_cast<int>(Rhythm::Pattern)) {
        sink.MakePatternNotes(options);
    }
    const uint64_t trailing = PlayMelodyAs<Pitch, rhythm>(noteText, length, options, sink);
    sink.End();
    writer.AddDelta(trailing < maxDelta ? static_cast<uint32_t>(trailing) : maxDelta);
}

template <bool lyrics>
void PutMelody(MIDIFileWriter& writer, const char* noteText, size_t length,
               const NoteOptions& options) {
#if defined(__OPTIMIZE_SIZE__)
    // Built for size (the WebAssembly module): through the one copy of the
    // loop that the accompaniment and the score call, not more of its own.
    MelodyPutter<lyrics> sink(writer, noteText, options);
    if (!sink.Begin(length + 1)) {
        return;
    }
    const uint64_t trailing =
        PlayMelodySteps(noteText, length, options, SinkThrough<MelodyStep>(sink));
    sink.End();
    writer.AddDelta(trailing < maxDelta ? static_cast<uint32_t>(trailing) : maxDelta);
#else
    DispatchMelody<true>(options, [&](auto pitch, auto rhythm) {
        PutMelodyAs<lyrics, typename decltype(pitch)::Type, decltype(rhythm)::value>(
            writer, noteText, length, options);
        return uint64_t{0};
    });
#endif
}

// Every note of the longest text and the key's at the end fit the stream at
// once.
static_assert(RoomFor(maxNoteTextLength + 1) <= FileStream::bufferSize,
              "the melody's notes fit the stream's buffer");

// The musical modes' opening and notes.
[[gnu::noinline]] void WriteMelody(MIDIFileWriter& writer, const char* noteText, size_t length,
                                   const NoteOptions& options) {
    MusicalOpening::Write(writer, options);
    if (options.accompaniment != Accompaniment::None) {
        WriteAccompaniedMelody(writer, noteText, length, options);
        return;
    }
    // The opening's last event left no delta pending for the first note.
    if (options.lyrics) {
        PutMelody<true>(writer, noteText, length, options);
    } else {
        PutMelody<false>(writer, noteText, length, options);
    }
}

// The note text's bytes turned into their notes in place by a range or a
// scale.
[[gnu::noinline]] void MapNotes(uint8_t* notes, size_t length, const NoteOptions& options) {
    const NoteMap map(options);
    for (size_t i = 0; i < length; ++i) {
        notes[i] = map.notes[notes[i]];
    }
}

// What a note text holds: its bytes, or the notes the exported call's rule
// made of them as it was converted.
enum class Held : uint8_t { Bytes, ModuleNotes };

// Everything after the header: the opening, the notes, the end of track.
// Without lyrics the note text's bytes become the notes in place, so no
// second buffer of its size is needed; with lyrics the text is left as it
// is.
template <typename Options>
inline StreamStatus WriteNotes(MIDIFileWriter& writer, char* noteText, size_t length,
                               const Options& options, Held held = Held::Bytes) {
    if (!writer.IsOpen()) {
        return writer.Status();
    }
    const uint8_t channel = WriterChannel(options);
    if constexpr (std::is_same_v<Options, NoteOptions>) {
        if (IsMusical(options)) {
            WriteMelody(writer, noteText, length, options);
            writer.Close();
            return writer.Status();
        }
    }
    Opening::Write(writer, options);
    uint8_t* const notes = reinterpret_cast<uint8_t*>(noteText);
    bool mapped = false;
    if constexpr (std::is_same_v<Options, NoteOptions>) {
        if (options.lyrics) {
            WriteNotesWithLyrics(writer, noteText, length, options);
            writer.Close();
            return writer.Status();
        }
        if (options.mapping != NoteMapping::AsIs) {
            MapNotes(notes, length, options);
            mapped = true;
        }
    }
    if (!mapped && held == Held::Bytes) {
        // The module's rule, in one pass the compiler can vectorise.
        const ModuleNoteRule rule;
        for (size_t i = 0; i < length; ++i) {
            notes[i] = rule(notes[i]);
        }
    }
    // Every mapping gives notes up to 127 and rests; the velocity is checked.
    writer.WriteValidNoteSequence(notes, length, options.duration, options.velocity, channel);
    writer.Close();
    return writer.Status();
}

// The file's size for `text`, which stays as it is: only for lyrics and
// the musical modes.
[[gnu::noinline]] size_t CountFile(const NoteText& text, const NoteOptions& options) {
    MIDIFileWriter counter(MemoryTarget{nullptr, SIZE_MAX}, options.division);
    WriteNotes(counter, const_cast<char*>(text.bytes), text.length, options);
    return static_cast<size_t>(counter.Size());
}

// Where the track's length is known before writing, the writer puts it in
// at once and need not go back: a pipe can take a file with lyrics too.
// Memory can always go back, so it needs no count.
uint32_t TrackLengthFor(const NoteText& text, const NoteOptions& options) {
    if (!options.lyrics && !IsMusical(options)) {
        return trackLengthPlaceholder;
    }
    return static_cast<uint32_t>(CountFile(text, options) - headerAndTrackStart);
}

// Out of line, and given the track length by its caller, so that the
// counting writer's frame is gone before this one's writer is made.
template <typename Target>
[[gnu::noinline]] StreamStatus Render(Target target, NoteText& text, Held held,
                                      const NoteOptions& options, uint32_t trackLength,
                                      size_t* size) {
    MIDIFileWriter writer(target, options.division, trackLength);
    const StreamStatus status = WriteNotes(writer, text.bytes, text.length, options, held);
    if (size != nullptr) {
        *size = static_cast<size_t>(writer.Size());
    }
    return status;
}

// The text and the options, checked and converted, ready to render: a
// UTF-16 text that the exported call's rule plays straight to its notes, as
// the exported call converts it.
StreamStatus Prepare(TextView text, const NoteOptions& options, NoteText& noteText, Held& held) {
    if (CheckOptions(options) != nullptr) {
        return Failure(StreamError::InvalidOptions, EINVAL);
    }
    if (text.form == TextView::Form::UTF16 && text.wide != nullptr &&
        options.mapping == NoteMapping::AsIs && !options.lyrics && !IsMusical(options)) {
        noteText.length =
            ConvertToCodePageAs(text.wide, noteText.bytes, sizeof noteText.bytes, ModuleNoteRule());
        noteText.characters = noteText.length;  // not read: nothing is cut here
        held = Held::ModuleNotes;
        return StreamStatus();
    }
    return ConvertText(text, noteText);
}

// The same for the calls that read the text's bytes.
StreamStatus Prepare(TextView text, const NoteOptions& options, NoteText& noteText) {
    if (CheckOptions(options) != nullptr) {
        return Failure(StreamError::InvalidOptions, EINVAL);
    }
    return ConvertText(text, noteText);
}

}  // namespace

StreamStatus Failure(StreamError error, int systemCode, size_t offset) {
    StreamStatus status;
    status.error = error;
    status.systemCode = systemCode;
    status.offset = offset;
    return status;
}

const PathChar* SystemPath(TextView fileName, PathRoom& room, StreamStatus& status) {
    int systemCode = 0;
    size_t offset = 0;
    const PathChar* path = nullptr;
    if (fileName.form == TextView::Form::UTF16) {
        path = ConvertPath(fileName.wide, room.wide, systemCode);
    } else if (fileName.form == TextView::Form::UTF8 && !fileName.null) {
        path = ConvertPath(fileName.narrow.data(), fileName.narrow.size(), room.narrow,
                           systemCode, offset);
    } else {
        systemCode = EINVAL;
    }
    if (path == nullptr) {
        status = Failure(StreamError::InvalidPath, systemCode, offset);
    }
    return path;
}

StreamStatus ConvertText(TextView text, NoteText& out) {
    switch (text.form) {
    case TextView::Form::UTF16: {
        const NoteTextConversion converted =
            text.wide != nullptr ? ConvertNoteText(text.wide, out.bytes, sizeof out.bytes)
                                 : (out.bytes[0] = '\0', NoteTextConversion{0, 0});
        out.length = converted.length;
        out.characters = converted.characters;
        break;
    }
    case TextView::Form::UTF8: {
        // Each byte that can play is one character, at most two units.
        char16_t wide[2 * maxNoteTextLength + 1];
        const UTF8Decoding decoding =
            DecodeUTF8(text.narrow.data(), text.narrow.size(), wide, sizeof wide / sizeof *wide);
        if (!decoding.valid) {
            out.length = 0;
            out.characters = 0;
            out.bytes[0] = '\0';
            return Failure(StreamError::InvalidText, EILSEQ, decoding.badOffset);
        }
        out.length = ConvertToCodePage(wide, out.bytes, sizeof out.bytes);
        out.characters = decoding.characters;
        break;
    }
    case TextView::Form::Note: {
        // Only the bytes that play, not the whole buffer.
        const size_t length =
            text.note->length < maxNoteTextLength ? text.note->length : maxNoteTextLength;
        if (&out != text.note) {
            out.characters = text.note->characters;
            std::memcpy(out.bytes, text.note->bytes, length);
        }
        out.length = length;
        out.bytes[length] = '\0';
        break;
    }
    }
    return StreamStatus();
}

int NoteFor(uint8_t value, const NoteOptions& options) {
    if (CheckOptions(options) != nullptr) {
        return -1;
    }
    if (IsMusical(options)) {
        const char text = static_cast<char>(value);
        int note = -1;
        auto first = [&](const MelodyStep& step) {
            note = note < 0 && step.source == 0 ? step.note : note;
        };
        PlayMelodySteps(&text, 1, options, SinkThrough<MelodyStep>(first));
        return note;
    }
    const uint8_t note = NoteMap(options).notes[value];
    return note == MIDIFileWriter::rest ? -1 : note;
}

StreamStatus MelodyNotes(TextView text, const NoteOptions& options, MelodyNote* notes,
                         size_t capacity, size_t& count) {
    count = 0;
    NoteText noteText;
    const StreamStatus status = Prepare(text, options, noteText);
    if (!status.Ok()) {
        return status;
    }
    if (!IsMusical(options)) {
        const NoteMap map(options);
        const uint32_t ticks = options.duration < maxDuration ? options.duration : maxDuration;
        for (size_t i = 0; i < noteText.length; ++i) {
            const uint8_t note = map.notes[static_cast<uint8_t>(noteText.bytes[i])];
            if (note != MIDIFileWriter::rest && count < capacity) {
                notes[count] = {uint64_t{ticks} * i, ticks, note, options.velocity,
                                static_cast<uint16_t>(i)};
            }
            count += note != MIDIFileWriter::rest ? 1 : 0;
        }
        return status;
    }
    uint64_t end = 0;
    auto list = [&](const MelodyStep& step) {
        const uint64_t start = end + HeldRest(step.rest);
        end = start + step.length;
        if (count < capacity) {
            notes[count] = {start, step.length, step.note, step.velocity, step.source};
        }
        ++count;
    };
#if defined(__OPTIMIZE_SIZE__)
    // Built for size: the one copy of the loop.
    PlayMelodySteps(noteText.bytes, noteText.length, options, SinkThrough<MelodyStep>(list));
#else
    PlayMelody(noteText.bytes, noteText.length, options, list);
#endif
    return status;
}

bool PlaysNotes(const NoteText& text, const NoteOptions& options) {
    const auto* const bytes = reinterpret_cast<const uint8_t*>(text.bytes);
    if (IsMusical(options)) {
        const MelodyPlan plan(options);
        for (size_t i = 0; i < text.length; ++i) {
            if ((plan.flags[bytes[i]] & MelodyPlan::noteFlag) != 0) {
                return true;
            }
        }
        return false;
    }
    const NoteMap map(options);
    for (size_t i = 0; i < text.length; ++i) {
        if (map.notes[bytes[i]] != MIDIFileWriter::rest) {
            return true;
        }
    }
    return false;
}

StreamStatus AccompanimentNotes(TextView text, const NoteOptions& options, MelodyNote* notes,
                                size_t capacity, size_t& count) {
    count = 0;
    NoteText noteText;
    const StreamStatus status = Prepare(text, options, noteText);
    if (!status.Ok() || options.accompaniment == Accompaniment::None) {
        return status;
    }
    auto list = [&](const PieceNote& note) {
        if (!note.melody) {
            if (count < capacity) {
                notes[count] = {note.start, note.length, note.note, note.velocity, note.source};
            }
            ++count;
        }
    };
    PlayPiece(noteText.bytes, noteText.length, options, list);
    return status;
}

uint8_t AccompanimentChannel(const NoteOptions& options) {
    constexpr uint8_t percussion = 10;
    const uint8_t next = static_cast<uint8_t>(options.channel % 16 + 1);
    return next == percussion ? percussion + 1 : next;
}

uint8_t AccompanimentProgram(const NoteOptions& options) {
    return options.chordProgram != accompanimentsProgram
               ? options.chordProgram
               : accompanimentSounds[static_cast<size_t>(options.accompaniment)].program;
}

StreamStatus WriteNoteFile(TextView text, TextView fileName, const NoteOptions& options) {
    NoteText noteText;
    Held held = Held::Bytes;
    StreamStatus status = Prepare(text, options, noteText, held);
    if (!status.Ok()) {
        return status;
    }
    PathRoom room;
    const PathChar* path = SystemPath(fileName, room, status);
    if (path == nullptr) {
        return status;
    }
    return Render(path, noteText, held, options, TrackLengthFor(noteText, options), nullptr);
}

StreamStatus WriteNoteFileTo(NativeFile file, TextView text, const NoteOptions& options) {
    NoteText noteText;
    Held held = Held::Bytes;
    const StreamStatus status = Prepare(text, options, noteText, held);
    if (!status.Ok()) {
        return status;
    }
    return Render(BorrowedFile{file}, noteText, held, options, TrackLengthFor(noteText, options),
                  nullptr);
}

StreamStatus NoteFileSize(TextView text, const NoteOptions& options, size_t& size) {
    size = 0;
    NoteText noteText;
    Held held = Held::Bytes;
    const StreamStatus status = Prepare(text, options, noteText, held);
    if (!status.Ok()) {
        return status;
    }
    return Render(MemoryTarget{nullptr, SIZE_MAX}, noteText, held, options, trackLengthPlaceholder,
                  &size);
}

StreamStatus EncodeNoteFile(TextView text, const NoteOptions& options, void* buffer,
                            size_t capacity, size_t& size) {
    size = 0;
    NoteText noteText;
    Held held = Held::Bytes;
    const StreamStatus status = Prepare(text, options, noteText, held);
    // A null buffer holds nothing: the stream must not take it for a counter.
    const MemoryTarget memory = {static_cast<uint8_t*>(buffer), buffer != nullptr ? capacity : 0};
    if (!status.Ok()) {
        return status;
    }
    return Render(memory, noteText, held, options, trackLengthPlaceholder, &size);
}

// The exported call's job.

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
        return Failure(StreamError::InvalidPath, pathError);
    }
    MIDIFileWriter writer(path, defaultDivision);
    if (!writer.IsOpen()) {
        return writer.Status();
    }
    const size_t length =
        text != nullptr
            ? ConvertToCodePageAs(text, scratch.noteText, sizeof scratch.noteText, ModuleNoteRule())
            : 0;
    return WriteNotes(writer, scratch.noteText, length, ExportOptions(duration, instrument),
                      Held::ModuleNotes);
}

StreamStatus WriteNoteFileTo(NativeFile file, const char16_t* text, uint32_t duration,
                             int32_t instrument) {
    char noteText[maxNoteTextLength + 1];
    const size_t length =
        text != nullptr ? ConvertToCodePageAs(text, noteText, sizeof noteText, ModuleNoteRule())
                        : 0;
    MIDIFileWriter writer(BorrowedFile{file}, defaultDivision);
    return WriteNotes(writer, noteText, length, ExportOptions(duration, instrument),
                      Held::ModuleNotes);
}

}  // namespace tarnwick
