// SPDX-License-Identifier: MIT
#include "midi/MIDIFileWriter.h"

#include <algorithm>
#include <functional>
#include <string>

#include "tests/TestSupport.h"

namespace tarnwick::test {
namespace {

// In the Standard MIDI File layout this is the MThd tag, a chunk length of 6, format 0, one track
// and a division of 0x60, that is 96 ticks to the quarter note.
const Bytes header96 = Hex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60");

// Builds the expected chunk independently of the writer, so the length that Close patches in is
// checked against a count taken from the bytes themselves.
Bytes Track(const Bytes& events) {
    const uint32_t n = static_cast<uint32_t>(events.size());
    // The length is 32 bits, most significant byte first, and leaves out the eight bytes of tag
    // and length. An empty track holds just its four-byte end event, hence 00 00 00 04.
    Bytes track = {'M', 'T', 'r', 'k', static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                   static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    track.insert(track.end(), events.begin(), events.end());
    return track;
}

// The file of division 96 whose track holds `events` and then the end of track.
Bytes FileWith(const Bytes& events, const Bytes& endDelta = Hex("00")) {
    // The delta before the end of track is a separate argument because ticks still pending at
    // Close land there. The header is fixed at 96, so output written with another division can't
    // be compared with this.
    return Concat({header96, Track(Concat({events, endDelta, Hex("FF 2F 00")}))});
}

// Each test gets its own temporary folder, and Written turns a list of writer calls into the
// finished file's bytes, which the tests compare with bytes spelled out by hand or made another
// way.
class MIDIFileWriterTest : public ::testing::Test {
protected:
    // What the writer leaves in a file after `body` and Close.
    Bytes Written(const std::function<void(MIDIFileWriter&)>& body, uint16_t division = 96) {
        // Repeated calls within one test reuse this name, so each call replaces the file of the
        // call before. The bytes must be taken from the return value, not from the path later.
        const std::string path = dir.File("out.mid");
        {
            // The inner block ends the writer's life before the file is read, so anything its
            // destructor might add after Close would show in the bytes.
            MIDIFileWriter writer(path.c_str(), division);
            EXPECT_TRUE(writer.IsOpen());
            body(writer);
            EXPECT_TRUE(writer.Close());
        }
        return ReadFileBytes(path);
    }

    TempDir dir;
};

TEST_F(MIDIFileWriterTest, ClosedAtOnceIsHeaderAndEmptyTrack) {
    EXPECT_EQ(ToHex(Written([](MIDIFileWriter&) {})),
              "4D 54 68 64 00 00 00 06 00 00 00 01 00 60 4D 54 72 6B 00 00 00 04 00 FF 2F 00");
    // Fourteen header bytes print as 14 * 3 - 1 = 41 characters, so the comparison stops before
    // the track chunk. 480 is 0x01E0, which fills both bytes of the division.
    EXPECT_EQ(ToHex(Written([](MIDIFileWriter&) {}, 480)).substr(0, 41),
              "4D 54 68 64 00 00 00 06 00 00 00 01 01 E0");
}

// Seven bits go in each byte, highest group first, with the top bit set on all but the last. 128
// is 1 * 128 + 0, so 81 00. The cases sit on both sides of each change in length, up to four
// bytes.
TEST_F(MIDIFileWriterTest, PendingDeltaIsAVariableLengthQuantity) {
    const struct {
        uint32_t ticks;
        const char* bytes;
    } cases[] = {
        {0, "00"},
        {127, "7F"},
        {128, "81 00"},
        {16383, "FF 7F"},
        {16384, "81 80 00"},
        {2097151, "FF FF 7F"},
        {2097152, "81 80 80 00"},
        {268435455, "FF FF FF 7F"},
        // Beyond the format's limit the largest delta is written, never five bytes.
        {268435456, "FF FF FF 7F"},
        {0xFFFFFFFF, "FF FF FF 7F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticks);
        // No event follows AddDelta here, so the ticks must come out in front of the end of track
        // that Close writes.
        EXPECT_EQ(Written([&](MIDIFileWriter& w) { w.AddDelta(c.ticks); }),
                  FileWith({}, Hex(c.bytes)));
        // WriteVarLen on its own writes the same bytes.
        EXPECT_EQ(Written([&](MIDIFileWriter& w) { w.WriteVarLen(c.ticks); }),
                  FileWith(Hex(c.bytes)));
    }
}

// The third case reaches the limit exactly and the fourth passes it by one tick; both must give
// the same four bytes. In 32 bits, twice 0x80000000 wraps to 0, and the 5 after it would leave a
// delta of 5.
TEST_F(MIDIFileWriterTest, AddDeltaAddsUpAndSaturates) {
    const struct {
        std::vector<uint32_t> ticks;
        const char* bytes;
    } cases[] = {
        {{48, 48}, "60"},
        {{0, 0, 0}, "00"},
        {{maxDelta - 1, 1}, "FF FF FF 7F"},
        {{maxDelta, 1}, "FF FF FF 7F"},
        // 32-bit wrap-around would have given a small delta here.
        {{0x80000000u, 0x80000000u, 5}, "FF FF FF 7F"},
        {{0xFFFFFFFFu, 0xFFFFFFFFu}, "FF FF FF 7F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Written([&](MIDIFileWriter& w) {
                      for (uint32_t t : c.ticks) {
                          w.AddDelta(t);
                      }
                  }),
                  FileWith({}, Hex(c.bytes)));
    }
}

TEST_F(MIDIFileWriterTest, ChannelEventsUseRunningStatus) {
    // The second note-on drops its status because the one before had the same. The note-off after
    // 48 ticks (30) changes the status, so it is written, and so is the next note-on's. The delta
    // is never left out, even when zero.
    EXPECT_EQ(Written([](MIDIFileWriter& w) {
                  w.WriteChannelEvent(0x90, 0x3C, 0x64);
                  w.WriteChannelEvent(0x90, 0x3D, 0x64);
                  w.AddDelta(48);
                  w.WriteChannelEvent(0x80, 0x3D, 0);
                  w.WriteChannelEvent(0x90, 0x3E, 0x64);
              }),
              FileWith(Hex("00 90 3C 64 00 3D 64 30 80 3D 00 00 90 3E 64")));
}

TEST_F(MIDIFileWriterTest, DataBytesKeepTheirLow7Bits) {
    // 200 is 0xC8, whose low seven bits are 0x48. The status is cut to a byte, so 0x190 becomes
    // 0x90. A data byte with its top bit set would be read as a status and throw a reader off. An
    // empty name still gets its event, with length 00.
    EXPECT_EQ(Written([](MIDIFileWriter& w) {
                  w.WriteChannelEvent(0x190, 200, 0xFF);
                  w.WriteTrackNameAndProgram("", 200);
              }),
              FileWith(Hex("00 90 48 7F 00 FF 03 00 00 C0 48")));
}

TEST_F(MIDIFileWriterTest, TrackNameAndProgram) {
    // One call writes two events, each with its own delta: the name as FF 03 with its length and
    // text, then the program change C0 on the first channel.
    EXPECT_EQ(Written([](MIDIFileWriter& w) { w.WriteTrackNameAndProgram("Track 1", 0); }),
              FileWith(Hex("00 FF 03 07 54 72 61 63 6B 20 31 00 C0 00")));
}

TEST_F(MIDIFileWriterTest, MetaEventsAndProgramChangeCancelRunningStatus) {
    // Each of these runs between two note-ons of equal status. Without it the second 90 would be
    // omitted, as ChannelEventsUseRunningStatus shows; after a meta event or a program change it
    // has to be there.
    const std::function<void(MIDIFileWriter&)> metas[] = {
        [](MIDIFileWriter& w) { w.WriteTempo(15); },
        [](MIDIFileWriter& w) { w.WriteTimeSignature(4, 2, 36, 8); },
        [](MIDIFileWriter& w) { w.WriteCopyright("c"); },
        [](MIDIFileWriter& w) { w.WriteTrackNameAndProgram("n", 0x10); },
    };
    // Entry i is what metas[i] writes, so the two arrays must keep the same order and length.
    // Tempo 15 is 60,000,000 / 15 = 4,000,000 microseconds a quarter note, or 3D 09 00.
    const char* metaBytes[] = {"00 FF 51 03 3D 09 00", "00 FF 58 04 04 02 24 08",
                               "00 FF 02 01 63", "00 FF 03 01 6E 00 C0 10"};
    for (size_t i = 0; i < std::size(metas); ++i) {
        SCOPED_TRACE(metaBytes[i]);
        EXPECT_EQ(Written([&](MIDIFileWriter& w) {
                      w.WriteChannelEvent(0x90, 0x3C, 0x64);
                      metas[i](w);
                      w.WriteChannelEvent(0x90, 0x3D, 0x64);
                  }),
                  FileWith(Concat({Hex("00 90 3C 64"), Hex(metaBytes[i]), Hex("00 90 3D 64")})));
    }
}

// A sequence of rests alone writes no event, so the status after a meta
// event must still be written.
TEST_F(MIDIFileWriterTest, RestsAloneLeaveRunningStatusAlone) {
    // Two rests of 5 ticks leave 10 (0A) pending. The event that follows is a note-off because
    // that is the status a sequence with notes ends on: were it recorded without having been
    // written, the 80 would be missing here.
    const uint8_t rests[] = {MIDIFileWriter::rest, MIDIFileWriter::rest};
    EXPECT_EQ(Written([&](MIDIFileWriter& w) {
                  w.WriteTempo(15);
                  w.WriteNoteSequence(rests, sizeof rests, 5, 127);
                  w.WriteChannelEvent(0x80, 0x3C, 0);
              }),
              FileWith(Hex("00 FF 51 03 3D 09 00 0A 80 3C 00")));
}

TEST_F(MIDIFileWriterTest, MetaEventsCarryThePendingDelta) {
    // 200 ticks are 1 * 128 + 72, so 81 48. The tempo event uses them up, and the time signature
    // carries just the 1 tick added after it. Tempo 120 is 500,000 microseconds, 07 A1 20.
    EXPECT_EQ(Written([](MIDIFileWriter& w) {
                  w.AddDelta(200);
                  w.WriteTempo(120);
                  w.AddDelta(1);
                  w.WriteTimeSignature(3, 3, 24, 8);
              }),
              FileWith(Hex("81 48 FF 51 03 07 A1 20 01 FF 58 04 03 03 18 08")));
}

TEST_F(MIDIFileWriterTest, TempoOutsideTheThreeByteFieldIsTheSlowest) {
    // At 3 beats a minute a quarter note lasts 20,000,000 microseconds, more than the 16,777,215
    // that three bytes hold. Zero has no quotient at all and gets the same slowest value.
    for (uint32_t bpm : {0u, 1u, 3u}) {
        SCOPED_TRACE(bpm);
        EXPECT_EQ(Written([&](MIDIFileWriter& w) { w.WriteTempo(bpm); }),
                  FileWith(Hex("00 FF 51 03 FF FF FF")));
    }
    // 4 is the lowest whole tempo that fits: 15,000,000 microseconds, E4 E1 C0.
    EXPECT_EQ(Written([](MIDIFileWriter& w) { w.WriteTempo(4); }),
              FileWith(Hex("00 FF 51 03 E4 E1 C0")));
}

TEST_F(MIDIFileWriterTest, TextLengthIsAVariableLengthQuantity) {
    // 300 is 2 * 128 + 44, so 82 2C, and 20000 takes three bytes. A length kept in a single byte
    // would pass the first two cases and fail from 128 on.
    const struct {
        size_t length;
        const char* lengthBytes;
    } cases[] = {{0, "00"}, {127, "7F"}, {128, "81 00"}, {300, "82 2C"}, {20000, "81 9C 20"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'x');
        EXPECT_EQ(Written([&](MIDIFileWriter& w) { w.WriteCopyright(text.c_str()); }),
                  FileWith(Concat({Hex("00 FF 02"), Hex(c.lengthBytes), Bytes(text.begin(), text.end())})));
    }
}

// Larger than the stream's buffer: the length field is flushed to the system
// long before Close patches it.
TEST_F(MIDIFileWriterTest, FileLargerThanTheBufferIsWholeAndPatched) {
    // 98309 bytes: the length 86 80 05, and the text alone spans the buffer
    // three times.
    constexpr size_t textSize = 98309;
    // Should the buffer grow to where the text no longer spans it three times, this stops the
    // build instead of letting the test pass without testing a flush.
    static_assert(textSize > 3 * FileStream::bufferSize, "the text spans the buffer");
    const std::string text(textSize, 'y');
    Bytes events = Concat({Hex("00 FF 02 86 80 05"), Bytes(text.begin(), text.end())});
    // The status alternates between 90 and 80, so running status never shortens an event and each
    // takes four bytes. The track comes to 178,319 bytes, a length of 00 02 B8 8F, so the patch
    // must get three of the field's bytes right.
    for (int i = 0; i < 20000; ++i) {
        const Bytes event = {0x00, static_cast<uint8_t>(i % 2 ? 0x80 : 0x90),
                             static_cast<uint8_t>(i % 128), 0x01};
        events.insert(events.end(), event.begin(), event.end());
    }
    EXPECT_EQ(Written([&](MIDIFileWriter& w) {
                  w.WriteCopyright(text.c_str());
                  for (int i = 0; i < 20000; ++i) {
                      w.WriteChannelEvent(i % 2 ? 0x80 : 0x90, i % 128, 1);
                  }
              }),
              FileWith(events));
}

// The sequence operation writes what the event operations write one by one.
TEST_F(MIDIFileWriterTest, NoteSequenceEqualsEventByEvent) {
    constexpr uint8_t rest = MIDIFileWriter::rest;
    // This is the reference the sequence is measured against. A rest just adds its ticks to the
    // pending delta; a note sounds for the same number of ticks and ends with a note-off of
    // velocity 0. Rests at the end stay pending.
    auto byEvents = [](MIDIFileWriter& w, const Bytes& notes, uint32_t ticks, uint8_t velocity,
                       uint8_t channel) {
        for (uint8_t note : notes) {
            if (note == rest) {
                w.AddDelta(ticks);
                continue;
            }
            w.WriteChannelEvent(0x90 | channel, note, velocity);
            w.AddDelta(ticks);
            w.WriteChannelEvent(0x80 | channel, note, 0);
        }
    };
    // A long pseudo-random sequence that crosses the stream's buffer several times.
    Bytes mixed;
    // The generator has a fixed seed and wraps in 32 bits, so each run tests the same notes and a
    // failure can be repeated. The text-like data below continues from the state left here.
    uint32_t state = 12345;
    for (int i = 0; i < 12000; ++i) {
        state = state * 1103515245 + 12345;
        const uint8_t r = static_cast<uint8_t>(state >> 16);
        // Values divisible by 5 become rests; the others go in as they are, values above 127
        // included, so valid notes and notes to be masked mix within one sequence.
        mixed.push_back(r % 5 == 0 ? rest : r);
    }
    // Text-like: keys 0..127, mostly single rests, now and then a few in a
    // row, so that groups of eight entries take every path of the encoder.
    Bytes text;
    for (int i = 0; i < 12000; ++i) {
        state = state * 1103515245 + 12345;
        const uint32_t r = state >> 16;
        // One draw in six puts a single rest before the note. Of the others, those divisible by 97
        // put in two to four. The key after them is masked to 0..127, so this data holds no note
        // that needs cutting.
        const int rests = r % 6 == 0 ? 1 : r % 97 == 0 ? 2 + static_cast<int>(r % 3) : 0;
        text.insert(text.end(), rests, rest);
        text.push_back(static_cast<uint8_t>(r & 0x7F));
    }
    // The ticks are chosen around the step from one delta byte to two. Two rests of 63 make 126,
    // one byte; two of 64 make 128, 81 00. With 1 tick pending, a rest of 126 makes 127 and one of
    // 127 makes 128. The function in `before` leaves a running status or pending ticks for the
    // sequence to take over.
    const struct {
        const char* what;
        Bytes notes;
        std::vector<uint32_t> ticks;
        std::function<void(MIDIFileWriter&)> before;
        uint8_t velocity = 100;
    } cases[] = {
        {"notes only", {60, 61, 62}, {0, 6, 127, 128, 300000, maxDelta, 0xFFFFFFFF}, nullptr},
        {"rests around", {rest, rest, 60, rest, 61, rest, rest}, {0, 1, 60, 64, 100, 20000, maxDelta, 0xFFFFFFFF}, nullptr},
        {"rests only", {rest, rest, rest}, {5, maxDelta}, nullptr},
        {"nothing", {}, {5}, nullptr},
        {"notes above 127", {200, 255, 128}, {6}, nullptr},
        // 128 alone, the first value past the notes, still goes by the events.
        {"note 128", {128, 60}, {6}, nullptr},
        // The event operations keep a velocity's low 7 bits; so must the sequence.
        {"velocity 128", {60, rest, 61}, {6}, nullptr, 128},
        {"after a note-on", {rest, 62, 63}, {6, 200}, [](MIDIFileWriter& w) { w.WriteChannelEvent(0x90, 1, 1); }},
        {"after a note-on on channel 10", {62, 63}, {6}, [](MIDIFileWriter& w) { w.WriteChannelEvent(0x99, 1, 1); }},
        {"after pending ticks", {62, rest, 63}, {6, 200}, [](MIDIFileWriter& w) { w.AddDelta(1000); }},
        // A rest carried in and one in front: one byte of delta, or two.
        {"a rest in front after pending ticks", {rest, 62, rest, 63}, {6, 64, 127}, [](MIDIFileWriter& w) { w.AddDelta(100); }},
        {"a rest in front after one tick", {rest, 62}, {6, 126, 127}, [](MIDIFileWriter& w) { w.AddDelta(1); }},
        {"two rests between notes", {60, rest, rest, 61, rest, 62}, {6, 63, 64, 127}, nullptr},
        {"rests at the end", {60, rest}, {6, 127}, nullptr},
        {"after a meta event", {62}, {6}, [](MIDIFileWriter& w) { w.WriteTempo(15); }},
        {"across the buffer", mixed, {6, 1000, maxDelta}, nullptr},
        {"text-like", text, {0, 1, 6, 42, 127, 128, 1000}, nullptr},
        {"text-like after pending ticks", text, {6, 64}, [](MIDIFileWriter& w) { w.AddDelta(3); }},
        {"text-like after a long rest", text, {6}, [](MIDIFileWriter& w) { w.AddDelta(200); }},
    };
    for (const auto& c : cases) {
        for (uint32_t ticks : c.ticks) {
            // Channel 1, and channel 10 for General MIDI percussion, and 16.
            for (uint8_t channel : {0, 9, 15}) {
                SCOPED_TRACE(std::string(c.what) + ", ticks " + std::to_string(ticks) +
                             ", channel " + std::to_string(channel + 1));
                const Bytes expected = Written([&](MIDIFileWriter& w) {
                    if (c.before) {
                        c.before(w);
                    }
                    byEvents(w, c.notes, ticks, c.velocity, channel);
                    w.AddDelta(1);  // the rest left over shows in the delta
                    // The last note-off left status 80, so this note-on must bring its own status.
                    // It also fixes the leftover rest to a place in the track ahead of the end
                    // event.
                    w.WriteChannelEvent(0x90 | channel, 70, 1);
                });
                const Bytes actual = Written([&](MIDIFileWriter& w) {
                    if (c.before) {
                        c.before(w);
                    }
                    w.WriteNoteSequence(c.notes.data(), c.notes.size(), ticks, c.velocity, channel);
                    w.AddDelta(1);  // the rest left over shows in the delta
                    w.WriteChannelEvent(0x90 | channel, 70, 1);
                });
                // Comparing hex text makes a mismatch readable, and the assertion ends the test at
                // the first one.
                ASSERT_EQ(ToHex(actual), ToHex(expected));
                // A writer that only counts works the size out without the
                // encoding, and must come to the same.
                MIDIFileWriter counter(MemoryTarget{nullptr, SIZE_MAX}, 96);
                if (c.before) {
                    c.before(counter);
                }
                // The counter must get the same calls in the same order as the writer above, since
                // pending ticks and running status change how many bytes each event takes.
                counter.WriteNoteSequence(c.notes.data(), c.notes.size(), ticks, c.velocity,
                                          channel);
                counter.AddDelta(1);
                counter.WriteChannelEvent(0x90 | channel, 70, 1);
                // Close comes before Size because the file it is compared with already has its end
                // of track.
                ASSERT_TRUE(counter.Close());
                EXPECT_EQ(counter.Size(), static_cast<int64_t>(actual.size()));
            }
        }
    }
    // Split into pieces, the sequence still writes the same bytes.
    const Bytes whole = Written([&](MIDIFileWriter& w) {
        // The whole sequence in one call is the reference. Cut every 777 entries, 12000 entries
        // make 16 calls, the last of 345. A rest at the end of one piece must join the delta of
        // the next, and nothing may be written at the seams.
        w.WriteNoteSequence(mixed.data(), mixed.size(), 6, 127);
    });
    const Bytes pieces = Written([&](MIDIFileWriter& w) {
        for (size_t at = 0; at < mixed.size(); at += 777) {
            w.WriteNoteSequence(mixed.data() + at, std::min<size_t>(777, mixed.size() - at), 6, 127);
        }
    });
    EXPECT_EQ(pieces, whole);
}

// A note put in at once writes what the event operations write, whatever
// came before it, across the stream's buffer and at the format's limits.
TEST_F(MIDIFileWriterTest, NoteEqualsEventByEvent) {
    // `rest` is the silence before the note and `ticks` how long it sounds, so unlike the
    // sequence, each note has its own timing and velocity.
    struct Note {
        uint32_t rest;
        uint8_t note;
        uint8_t velocity;
        uint32_t ticks;
    };
    std::vector<Note> many;
    uint32_t state = 777;
    for (int i = 0; i < 6000; ++i) {
        state = state * 1103515245 + 12345;
        const uint32_t r = state >> 8;
        // About a quarter of the notes have a rest in front, of up to 299 ticks, and lengths run
        // from 1 to 500, so both deltas come in one and two bytes. Velocity stays within 1..127,
        // since MIDI reads a note-on of velocity 0 as a note-off.
        many.push_back({r % 4 == 0 ? r % 300 : 0, static_cast<uint8_t>(r % 128),
                        static_cast<uint8_t>(1 + r % 127), 1 + (r >> 7) % 500});
    }
    // In the saturating case 10 pending ticks and a rest of maxDelta - 5 would make maxDelta + 5,
    // and the delta must stop at maxDelta. In the masking case 200 becomes 72 and velocity 128
    // becomes 0.
    const struct {
        const char* what;
        std::vector<Note> notes;
        std::function<void(MIDIFileWriter&)> before;
    } cases[] = {
        {"plain", {{0, 60, 100, 48}, {96, 62, 80, 384}}, nullptr},
        {"the largest rest and length, and past them",
         {{maxDelta, 60, 1, maxDelta}, {0xFFFFFFFF, 61, 2, 0xFFFFFFFF}}, nullptr},
        {"after pending ticks that saturate with the rest",
         {{maxDelta - 5, 60, 100, 6}}, [](MIDIFileWriter& w) { w.AddDelta(10); }},
        {"note and velocity past 127 keep their low 7 bits", {{0, 200, 128, 6}}, nullptr},
        {"after a note-on of the same channel", {{0, 60, 100, 6}},
         [](MIDIFileWriter& w) { w.WriteChannelEvent(0x90, 1, 1); }},
        {"after a meta event", {{3, 60, 100, 6}}, [](MIDIFileWriter& w) { w.WriteTempo(100); }},
        {"across the buffer", many, nullptr},
    };
    for (const auto& c : cases) {
        for (uint8_t channel : {0, 9, 15}) {
            SCOPED_TRACE(std::string(c.what) + ", channel " + std::to_string(channel + 1));
            const Bytes expected = Written([&](MIDIFileWriter& w) {
                if (c.before) {
                    c.before(w);
                }
                // The same note in single steps: silence, note-on, length, note-off. AddDelta does
                // the saturating, so WriteNote has to match it for rests and lengths beyond the
                // limit.
                for (const Note& n : c.notes) {
                    w.AddDelta(n.rest);
                    w.WriteChannelEvent(0x90 | channel, n.note, n.velocity);
                    w.AddDelta(n.ticks);
                    w.WriteChannelEvent(0x80 | channel, n.note, 0);
                }
                w.WriteChannelEvent(0x80 | channel, 70, 0);
            });
            const Bytes actual = Written([&](MIDIFileWriter& w) {
                if (c.before) {
                    c.before(w);
                }
                for (const Note& n : c.notes) {
                    w.WriteNote(n.rest, n.note, n.velocity, n.ticks, channel);
                }
                // A note-off follows the last note's note-off, so running status leaves its status
                // out and it is just 00 46 00. If WriteNote did not record the status it ended on,
                // an extra byte would appear here.
                w.WriteChannelEvent(0x80 | channel, 70, 0);
            });
            ASSERT_EQ(ToHex(actual), ToHex(expected));
        }
    }
}

TEST_F(MIDIFileWriterTest, CloseTwiceAndDestructionWriteNothingMore) {
    const std::string path = dir.File("twice.mid");
    {
        // The 5 ticks pending at the first Close go to the end of track. The event and the 7 ticks
        // after it must be dropped, and the second Close reports the first one's success again.
        MIDIFileWriter writer(path.c_str(), 96);
        writer.AddDelta(5);
        EXPECT_TRUE(writer.Close());
        EXPECT_FALSE(writer.IsOpen());
        writer.WriteChannelEvent(0x90, 1, 1);
        writer.AddDelta(7);
        EXPECT_TRUE(writer.Close());
    }
    EXPECT_EQ(ReadFileBytes(path), FileWith({}, Hex("05")));

    // Destruction alone finishes the file.
    {
        // The same path is opened anew, so the bytes below also show that nothing of the earlier
        // file is left.
        MIDIFileWriter writer(path.c_str(), 96);
        writer.WriteChannelEvent(0x90, 1, 1);
    }
    EXPECT_EQ(ReadFileBytes(path), FileWith(Hex("00 90 01 01")));
}

TEST_F(MIDIFileWriterTest, WriterThatFailedToOpenDoesNothing) {
    const std::string missing = dir.File("no/such/folder/x.mid");
    // A null path, an empty one, a file in a folder that does not exist, and a folder in place of
    // a file.
    const char* paths[] = {nullptr, "", missing.c_str(), dir.path.c_str()};
    for (const char* path : paths) {
        SCOPED_TRACE(path != nullptr ? path : "(null)");
        MIDIFileWriter writer(path, 96);
        EXPECT_FALSE(writer.IsOpen());
        // From here each operation is called on the writer that never opened; none may crash or
        // make it usable.
        writer.WriteHeaderChunk(96, 1);
        writer.BeginTrack();
        writer.AddDelta(10);
        writer.FlushDelta();
        writer.WriteVarLen(1000);
        writer.WriteByte(1);
        writer.WriteChannelEvent(0x90, 1, 2);
        const uint8_t notes[] = {60, MIDIFileWriter::rest, 61};
        writer.WriteNoteSequence(notes, sizeof notes, 48, 127);
        writer.WriteTrackNameAndProgram("Track 1", 0);
        writer.WriteCopyright("c");
        writer.WriteTimeSignature(4, 2, 36, 8);
        writer.WriteTempo(15);
        writer.EndTrack();
        // Unlike a second Close after success, this one reports failure both times, and the reason
        // stays in Status.
        EXPECT_FALSE(writer.Close());
        EXPECT_FALSE(writer.Close());
        EXPECT_NE(writer.Status().error, StreamError::None);
    }
    // The failed attempt must not have created the file or the folders on the way to it.
    EXPECT_FALSE(FileExists(missing));
}

TEST_F(MIDIFileWriterTest, ReplacesAnExistingFile) {
    const std::string path = dir.File("old.mid");
    // The old file is far longer than the 26 bytes that replace it, so opening without truncating
    // would leave a tail of AA.
    WriteFileBytes(path, Bytes(100000, 0xAA));
    {
        MIDIFileWriter writer(path.c_str(), 96);
    }
    EXPECT_EQ(ReadFileBytes(path), FileWith({}));
}

// Under node the programs write the host's files, this one too.
#if defined(__linux__) || defined(__EMSCRIPTEN__)
TEST_F(MIDIFileWriterTest, FullDiskIsReportedAndSticks) {
    // Linux lets this device be opened but fails writes to it with ENOSPC, so the failure comes
    // after a good open.
    MIDIFileWriter writer("/dev/full", 96);
    // Without a successful open, Close would return false for another reason and the checks below
    // would say nothing about a full disk.
    ASSERT_TRUE(writer.IsOpen());
    writer.WriteTempo(15);
    EXPECT_FALSE(writer.Close());
    // Status is read after Close, so both the kind of error and the system's code must outlast the
    // closing of the stream.
    EXPECT_EQ(writer.Status().error, StreamError::Write);
    EXPECT_EQ(writer.Status().systemCode, ENOSPC);
}
#endif

}  // namespace
}  // namespace tarnwick::test
