// SPDX-License-Identifier: MIT
// The exported call, through the shared library itself.
#include "tarnwick/tarnwick.h"

#include <string>
#if !defined(_WIN32)
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#endif
#include <set>
#include <thread>
#include <vector>

#include "core/NoteMapping.h"
#include "tests/TestSupport.h"
#include "tests/WorkedExamples.h"

namespace tarnwick::test {
namespace {

// One note with no rest before it and `durationBytes` as its length.
Bytes Note(uint8_t note, const Bytes& durationBytes, const Bytes& delta = Hex("00")) {
    return Concat({delta, {0x90, note, 0x7F}, durationBytes, {0x80, note, 0x00}});
}

class ExportTest : public ::testing::Test {
protected:
    Bytes Export(const char16_t* text, int32_t duration, int32_t instrument) {
        const std::u16string path = U16(dir.File("out.mid"));
        EXPECT_EQ(WriteMIDIInstruments(text, duration, path.c_str(), instrument), 999);
        return ReadFileBytes(dir.File("out.mid"));
    }

    TempDir dir;
};

TEST_F(ExportTest, WorkedExamples) {
    for (const WorkedExample& example : WorkedExamples()) {
        SCOPED_TRACE(example.name);
        const Bytes written = Export(example.text.c_str(), example.duration, example.instrument);
        EXPECT_EQ(ToHex(written), example.File());
        ASSERT_GE(written.size(), 22u);
        EXPECT_EQ(ToHex(Bytes(written.begin() + 18, written.begin() + 22)),
                  ToHex({0, 0, 0, static_cast<uint8_t>(example.trackLength)}))
            << "the track's length as worked out by hand";
    }
}

TEST_F(ExportTest, TextsAndTheirNotes) {
    const struct {
        std::u16string text;
        int32_t duration;
        int32_t instrument;
        uint8_t program;  // as the file holds it
        Bytes notes;
        Bytes endDelta;
    } cases[] = {
        {u"   ", 7, 0, 0, {}, Hex("15")},
        {u"A  B", 0, 0, 0, Concat({Note(0x41, Hex("00")), Note(0x42, Hex("00"))}), Hex("00")},
        {u"A B ", 1000, 0, 0, Concat({Note(0x41, Hex("87 68")), Note(0x42, Hex("87 68"), Hex("87 68"))}),
         Hex("87 68")},
        // Control characters are notes; only the space rests.
        {u"\x01\t\x7F", 1, 0, 0, Concat({Note(1, Hex("01")), Note(9, Hex("01")), Note(127, Hex("01"))}),
         Hex("00")},
        // Bytes above 127 play b - 127 (0x80 from the euro sign, 0xE9, 0xFE);
        // 0xFF would be 128, so it plays 127.
        {u"\u20AC\u00E9\u00FE\u00FF", 2, 0, 0,
         Concat({Note(1, Hex("02")), Note(106, Hex("02")), Note(127, Hex("02")), Note(127, Hex("02"))}),
         Hex("00")},
        // What the code page lacks is one '?' a character, a surrogate pair or not.
        {u"\u4E2D\U0001F600\xD800x\xDC00", 1, 0, 0,
         Concat({Note(0x3F, Hex("01")), Note(0x3F, Hex("01")), Note(0x3F, Hex("01")),
                 Note(0x78, Hex("01")), Note(0x3F, Hex("01"))}),
         Hex("00")},
        // The program is the instrument's low 7 bits, sent as a data byte.
        {u"", 0, 200, 0x48, {}, Hex("00")},
        {u"", 0, 0x105, 0x05, {}, Hex("00")},
        {u"", 0, -1, 0x7F, {}, Hex("00")},
        // A negative duration is a large unsigned one: deltas saturate at the
        // format's maximum instead of wrapping.
        {u"A  B", -1, 0, 0,
         Concat({Note(0x41, Hex("FF FF FF 7F")), Note(0x42, Hex("FF FF FF 7F"), Hex("FF FF FF 7F"))}),
         Hex("00")},
        {u"A", 0x08000000, 0, 0, Note(0x41, Hex("C0 80 80 00")), Hex("00")},
        // One past the format's largest delta: the note and the rest after it
        // are both held at the largest.
        {u"A B", 0x10000000, 0, 0,
         Concat({Note(0x41, Hex("FF FF FF 7F")), Note(0x42, Hex("FF FF FF 7F"), Hex("FF FF FF 7F"))}),
         Hex("00")},
        // Two rests that together pass the largest delta, though each is below it.
        {u"A  B", 0x0A000000, 0, 0,
         Concat({Note(0x41, Hex("D0 80 80 00")), Note(0x42, Hex("D0 80 80 00"), Hex("FF FF FF 7F"))}),
         Hex("00")},
        {u"  ", 0x08000000, 0, 0, {}, Hex("FF FF FF 7F")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToHex(Bytes(c.text.begin(), c.text.end())));
        EXPECT_EQ(ToHex(Export(c.text.c_str(), c.duration, c.instrument)),
                  ToHex(ExpectedFile(c.program, c.notes, c.endDelta)));
    }
}

TEST_F(ExportTest, OnlyTheFirst1999BytesArePlayed) {
    Bytes notes;
    for (int i = 0; i < 1999; ++i) {
        const Bytes note = Note(0x41, Hex("01"));
        notes.insert(notes.end(), note.begin(), note.end());
    }
    const Bytes expected = ExpectedFile(0, notes);
    for (size_t length : {1999u, 2000u, 5000u, 10000000u}) {
        SCOPED_TRACE(length);
        const std::u16string text(length, u'A');
        EXPECT_EQ(Export(text.c_str(), 1, 0), expected);
    }
}

TEST_F(ExportTest, NoTextIsAnEmptyText) {
    EXPECT_EQ(Export(nullptr, 48, 3), ExpectedFile(3, {}));
}

TEST_F(ExportTest, NamesOutsideTheCodePageNameTheirFile) {
    const std::u16string name = U16(dir.path) + u"/\u00E9\u20AC\u4E2D\U0001F3B5.mid";
    EXPECT_EQ(WriteMIDIInstruments(u"A", 1, name.c_str(), 0), 999);
    EXPECT_EQ(ReadFileBytes(dir.path + "/\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x8E\xB5.mid"),
              ExpectedFile(0, Note(0x41, Hex("01"))));
}

TEST_F(ExportTest, PathsThatCannotBeOpenedWriteNothing) {
    const std::u16string folder = U16(dir.path);
    const std::u16string missing = folder + u"/missing/out.mid";
    const std::u16string loneSurrogate = folder + u"/bad\xD800.mid";
    const std::u16string tooLong = folder + u"/" + std::u16string(5000, u'a');
    const std::u16string hugeName = folder + u"/" + std::u16string(1000000, u'b');
    const std::u16string empty;
    const struct {
        const char* what;
        const char16_t* path;
        StreamError error;
    } cases[] = {
        {"missing folder", missing.c_str(), StreamError::Open},
        {"folder", folder.c_str(), StreamError::Open},
        {"empty", empty.c_str(), StreamError::Open},
        {"none", nullptr, StreamError::InvalidPath},
        {"lone surrogate", loneSurrogate.c_str(), StreamError::InvalidPath},
        {"too long", tooLong.c_str(), StreamError::InvalidPath},
        {"huge", hugeName.c_str(), StreamError::InvalidPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WriteMIDIInstruments(u"AB C", 48, c.path, 0), 999);
        const StreamStatus status = WriteNoteFile(u"AB C", 48, c.path, 0);
        EXPECT_EQ(status.error, c.error);
        EXPECT_NE(status.systemCode, 0);
    }
    // Nothing was left behind: the folder is as empty as it was.
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir.path + "')\"").c_str()), 0);
}

TEST_F(ExportTest, CppEntryReportsSuccessAndWriteFailure) {
    const std::u16string path = U16(dir.File("ok.mid"));
    EXPECT_TRUE(WriteNoteFile(u"AB C", 48, path.c_str(), 0).Ok());
    EXPECT_EQ(ReadFileBytes(dir.File("ok.mid")).size(), 79u);
#if defined(__linux__) || defined(__EMSCRIPTEN__)
    const StreamStatus full = WriteNoteFile(u"AB C", 48, u"/dev/full", 0);
    EXPECT_EQ(full.error, StreamError::Write);
    EXPECT_EQ(full.systemCode, ENOSPC);
#endif
}

#if !defined(_WIN32)
// The descriptor entry writes the bytes the path entry writes, from the
// descriptor's position, and leaves it open; a pipe serves as well.
TEST_F(ExportTest, DescriptorEntryWritesTheSameFile) {
    const std::u16string text = u"AB C" + std::u16string(1995, u'\u00E9');
    const std::u16string reference = U16(dir.File("reference.mid"));
    ASSERT_TRUE(WriteNoteFile(text.c_str(), 48, reference.c_str(), 0).Ok());
    const Bytes expected = ReadFileBytes(dir.File("reference.mid"));

    const int file = open(dir.File("prefixed.mid").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "XYZ", 3), 3);
    EXPECT_TRUE(WriteNoteFileTo(file, text.c_str(), 48, 0).Ok());
    EXPECT_EQ(write(file, "!", 1), 1) << "the descriptor stays open";
    close(file);
    EXPECT_EQ(ReadFileBytes(dir.File("prefixed.mid")),
              Concat({Bytes{'X', 'Y', 'Z'}, expected, Bytes{'!'}}));

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_TRUE(WriteNoteFileTo(ends[1], text.c_str(), 48, 0).Ok());
    close(ends[1]);
    Bytes piped(expected.size() + 1);
    size_t got = 0;
    for (ssize_t n; (n = read(ends[0], piped.data() + got, piped.size() - got)) > 0;) {
        got += static_cast<size_t>(n);
    }
    close(ends[0]);
    piped.resize(got);
    EXPECT_EQ(piped, expected);
}

TEST_F(ExportTest, DescriptorEntryRefusesWhatIsNotOpenForWriting) {
    const int readOnly = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(readOnly, 0);
    for (int file : {readOnly, -1}) {
        const StreamStatus status = WriteNoteFileTo(file, u"AB", 48, 0);
        EXPECT_EQ(status.error, StreamError::Open) << file;
        EXPECT_EQ(status.systemCode, EBADF) << file;
    }
    close(readOnly);
}

// A thread's blocked signals, and whether SIGPIPE waits for it.
struct SignalState {
    std::vector<int> blocked;
    bool pipePending = false;
};

SignalState ThreadSignalState() {
    sigset_t mask;
    sigset_t pending;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    sigpending(&pending);
    SignalState state;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&mask, signal) == 1) {
            state.blocked.push_back(signal);
        }
    }
    state.pipePending = sigismember(&pending, SIGPIPE) == 1;
    return state;
}

struct SignalOutcome {
    StreamStatus status;
    SignalState before;
    SignalState after;
};

// `call` on a thread of its own, which starts with SIGPIPE blocked or not
// and, if `pending`, already raised; `meanwhile` runs here as it does. A
// signal left pending for that thread ends with it, so a failing row
// cannot spoil the next one. A call still waiting after a while is failed
// and `release`d, again and again, so that the test fails rather than
// hangs.
SignalOutcome CallInThread(bool blocked, bool pending, const std::function<StreamStatus()>& call,
                           const std::function<void()>& meanwhile,
                           const std::function<void()>& release) {
    std::future<SignalOutcome> outcome = std::async(std::launch::async, [&] {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &pipeSignal, nullptr);
        if (pending) {
            raise(SIGPIPE);
        }
        SignalOutcome result;
        result.before = ThreadSignalState();
        result.status = call();
        result.after = ThreadSignalState();
        return result;
    });
    meanwhile();
    if (outcome.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "the call still waits";
        do {
            release();
        } while (outcome.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout);
    }
    return outcome.get();
}

// Both ends of a new FIFO, opened before the library opens it: the reading
// end, blocking, and a writing end held open so that the reader waits for
// the library's bytes instead of finding no writer. Where the system lets
// it, the pipe holds one page, less than a long file.
struct FIFOEnds {
    int reader = -1;
    int keeper = -1;
    size_t capacity = SIZE_MAX;
};

// Under node mkfifo makes a plain file.
constexpr char noFIFOs[] = "its file layer has no FIFOs";

FIFOEnds OpenFIFO(const std::string& path) {
    FIFOEnds ends;
    if (mkfifo(path.c_str(), 0600) != 0) {
        ADD_FAILURE() << "mkfifo " << path;
        return ends;
    }
    ends.reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ends.keeper = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(ends.reader, 0);
    EXPECT_GE(ends.keeper, 0);
    EXPECT_EQ(fcntl(ends.reader, F_SETFL, 0), 0);
#if defined(F_SETPIPE_SZ)
    const int capacity = fcntl(ends.keeper, F_SETPIPE_SZ, 4096);
    if (capacity > 0) {
        ends.capacity = static_cast<size_t>(capacity);
    }
#endif
    return ends;
}

// Reads what the FIFO holds, with a reader of its own for a while.
void Drain(const std::string& path) {
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    uint8_t chunk[4096];
    for (int round = 0; round < 100; ++round) {
        while (read(reader, chunk, sizeof chunk) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(reader);
}

// A file of 1999 notes, about 16 KB: more than the pipe holds.
const std::u16string longText(1999, u'A');

size_t LongFileSize() {
    NoteOptions options;
    options.duration = 48;
    size_t size = 0;
    EXPECT_TRUE(NoteFileSize(longText.c_str(), options, size).Ok());
    return size;
}

// The library never raises SIGPIPE: a reader that is gone fails the write
// with EPIPE, and the calling thread's mask and pending signals are as they
// were. SIGPIPE keeps its default action, so that a signal would end the
// test program.
TEST_F(ExportTest, ClosedReaderFailsTheWriteWithoutSignal) {
    TARNWICK_SKIP_UNDER_NODE("its pipes never break, and it has no socket pairs or FIFOs");
    enum class Target { Pipe, Socket, FIFOByPath };
    const struct {
        const char* what;
        Target target;
        bool blocked;
        bool pending;
    } cases[] = {
        {"pipe", Target::Pipe, false, false},
        {"socket", Target::Socket, false, false},
        {"FIFO by path, reader gone in the middle", Target::FIFOByPath, false, false},
        {"pipe, SIGPIPE blocked", Target::Pipe, true, false},
        {"pipe, SIGPIPE blocked and already pending", Target::Pipe, true, true},
    };
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    struct sigaction hostAction;
    ASSERT_EQ(sigaction(SIGPIPE, &defaultAction, &hostAction), 0);
    const std::u16string fifo = U16(dir.File("fifo.mid"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int ends[2] = {-1, -1};
        FIFOEnds fifoEnds;
        std::function<StreamStatus()> call;
        std::function<void()> meanwhile = [] {};
        std::function<void()> release = [] {};
        switch (c.target) {
        case Target::Pipe:
        case Target::Socket:
            ASSERT_EQ(c.target == Target::Pipe ? pipe(ends)
                                               : socketpair(AF_UNIX, SOCK_STREAM, 0, ends),
                      0);
            close(ends[0]);
            call = [&] { return WriteNoteFileTo(ends[1], u"AB C", 48, 0); };
            break;
        case Target::FIFOByPath:
            fifoEnds = OpenFIFO(dir.File("fifo.mid"));
            ASSERT_LT(fifoEnds.capacity, LongFileSize()) << "the file must not fit the pipe";
            call = [&] { return WriteNoteFile(longText.c_str(), 48, fifo.c_str(), 0); };
            // Once the first byte is here the library has opened the FIFO
            // and waits for room; the reader leaves it waiting.
            meanwhile = [&] {
                uint8_t first;
                EXPECT_EQ(read(fifoEnds.reader, &first, 1), 1);
                close(fifoEnds.reader);
            };
            // A library that reads its own FIFO never sees the reader go.
            release = [&] { Drain(dir.File("fifo.mid")); };
            break;
        }
        const SignalOutcome outcome = CallInThread(c.blocked, c.pending, call, meanwhile, release);
        close(ends[1]);
        close(fifoEnds.keeper);
        unlink(dir.File("fifo.mid").c_str());
        EXPECT_EQ(outcome.status.error, StreamError::Write);
        EXPECT_EQ(outcome.status.systemCode, EPIPE);
        EXPECT_EQ(outcome.after.blocked, outcome.before.blocked);
        EXPECT_EQ(outcome.before.pipePending, c.pending);
        EXPECT_EQ(outcome.after.pipePending, c.pending);
    }
    struct sigaction afterwards;
    ASSERT_EQ(sigaction(SIGPIPE, &hostAction, &afterwards), 0);
    EXPECT_EQ(afterwards.sa_handler, SIG_DFL) << "the library leaves the action alone";
}

// A FIFO with no reader would swallow the file: the open fails at once
// instead. Should it wait for a reader, one is opened after a while, so
// that the test fails rather than hangs.
TEST_F(ExportTest, FIFOWithoutReaderFailsToOpen) {
    TARNWICK_SKIP_UNDER_NODE(noFIFOs);
    const std::string fifo = dir.File("fifo.mid");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::u16string path = U16(fifo);
    std::future<StreamStatus> call =
        std::async(std::launch::async, [&] { return WriteNoteFile(u"AB C", 48, path.c_str(), 0); });
    if (call.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "the open waits for a reader";
        do {
            Drain(fifo);
        } while (call.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout);
    }
    const StreamStatus status = call.get();
    EXPECT_EQ(status.error, StreamError::Open);
    EXPECT_EQ(status.systemCode, ENXIO);
}

// With a reader the whole file goes through, however little the pipe
// holds at a time.
TEST_F(ExportTest, FIFOWithReaderGetsTheWholeFile) {
    TARNWICK_SKIP_UNDER_NODE(noFIFOs);
    const std::u16string reference = U16(dir.File("reference.mid"));
    ASSERT_TRUE(WriteNoteFile(longText.c_str(), 48, reference.c_str(), 0).Ok());
    const Bytes expected = ReadFileBytes(dir.File("reference.mid"));
    const FIFOEnds ends = OpenFIFO(dir.File("fifo.mid"));
    EXPECT_LT(ends.capacity, expected.size());
    Bytes received;
    std::thread reader([&] { received = ReadFileBytes(fdopen(ends.reader, "rb")); });
    const std::u16string fifo = U16(dir.File("fifo.mid"));
    const StreamStatus status = WriteNoteFile(longText.c_str(), 48, fifo.c_str(), 0);
    close(ends.keeper);
    reader.join();
    EXPECT_TRUE(status.Ok()) << Describe(status.error) << ": " << std::strerror(status.systemCode);
    EXPECT_EQ(received, expected);
}

// A descriptor in non-blocking mode, as a host may hand over, is waited
// for when the pipe is full, rather than left with part of the file.
TEST_F(ExportTest, NonBlockingPipeGetsTheWholeFile) {
    TARNWICK_SKIP_UNDER_NODE(noFIFOs);
    const std::u16string reference = U16(dir.File("reference.mid"));
    ASSERT_TRUE(WriteNoteFile(longText.c_str(), 48, reference.c_str(), 0).Ok());
    const Bytes expected = ReadFileBytes(dir.File("reference.mid"));
    const FIFOEnds ends = OpenFIFO(dir.File("fifo.mid"));
    EXPECT_LT(ends.capacity, expected.size());
    EXPECT_NE(fcntl(ends.keeper, F_GETFL) & O_NONBLOCK, 0);
    Bytes received;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        received = ReadFileBytes(fdopen(ends.reader, "rb"));
    });
    const StreamStatus status = WriteNoteFileTo(ends.keeper, longText.c_str(), 48, 0);
    close(ends.keeper);
    reader.join();
    EXPECT_TRUE(status.Ok()) << Describe(status.error) << ": " << std::strerror(status.systemCode);
    EXPECT_EQ(received, expected);
}
#endif

// Each failure has words of its own, which say which step failed.
TEST(DescribeTest, EveryFailureHasItsOwnWords) {
    const struct {
        StreamError error;
        const char* word;
    } cases[] = {
        {StreamError::None, "written"},      {StreamError::InvalidPath, "name"},
        {StreamError::Open, "created"},      {StreamError::Write, "written"},
        {StreamError::Seek, "positioned"},   {StreamError::Close, "closed"},
    };
    std::set<std::string> seen;
    for (const auto& c : cases) {
        const std::string words = Describe(c.error);
        EXPECT_NE(words.find(c.word), std::string::npos) << words;
        EXPECT_TRUE(seen.insert(words).second) << "said twice: " << words;
    }
}

// The version is the one the project declares, in its build and in its
// Debian changelog, and its numbers are the string's.
TEST(VersionTest, TheProjectsDeclaredVersion) {
    const Bytes build = ReadFileBytes(TARNWICK_SOURCE_DIR "/CMakeLists.txt");
    const Bytes changelog = ReadFileBytes(TARNWICK_SOURCE_DIR "/debian/changelog");
    const std::string version = versionString;
    EXPECT_NE(std::string(build.begin(), build.end()).find("project(Tarnwick VERSION " + version + " "),
              std::string::npos);
    EXPECT_EQ(std::string(changelog.begin(), changelog.end()).rfind("tarnwick (" + version + "-", 0),
              0u);
    EXPECT_EQ(version, std::to_string(versionMajor) + "." + std::to_string(versionMinor) + "." +
                           std::to_string(versionPatch) + "." + std::to_string(versionTweak));
}

TEST_F(ExportTest, ConcurrentCallsOnDifferentFiles) {
    constexpr int threadCount = 16;
    constexpr int callsPerThread = 25;
    auto textFor = [](int t, int call) {
        std::u16string text;
        for (int i = 0; i < 50 + t * 37 + call; ++i) {
            text += static_cast<char16_t>(i % 5 == 0 ? u' ' : u'!' + (t * 7 + i) % 90);
        }
        return text;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int call = 0; call < callsPerThread; ++call) {
                const std::u16string path =
                    U16(dir.File("t" + std::to_string(t) + "_" + std::to_string(call) + ".mid"));
                WriteMIDIInstruments(textFor(t, call).c_str(), t + 1, path.c_str(), t);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Every file equals the one a lone call writes.
    for (int t = 0; t < threadCount; ++t) {
        for (int call = 0; call < callsPerThread; ++call) {
            const std::string name = "t" + std::to_string(t) + "_" + std::to_string(call) + ".mid";
            const std::u16string reference = U16(dir.File("reference.mid"));
            WriteMIDIInstruments(textFor(t, call).c_str(), t + 1, reference.c_str(), t);
            ASSERT_EQ(ReadFileBytes(dir.File(name)), ReadFileBytes(dir.File("reference.mid"))) << name;
        }
    }
}

}  // namespace
}  // namespace tarnwick::test
