// SPDX-License-Identifier: MIT
// Counts every heap allocation of the process, to show that a call of the
// export, of the C++ entries or of the score's takes none. A program of its own, since it replaces
// the allocator.
#include "tarnwick/tarnwick.h"
#include "tarnwick/tarnwick.hpp"

#include <atomic>
#include <iterator>
#include <cstdlib>
#include <new>
#include <string>

#include "tests/TestSupport.h"

namespace {
std::atomic<long> allocations{0};
}

// The replacements below pair new with free on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size != 0 ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// The C allocator too, where glibc lets it be wrapped; the sanitizers bring
// allocators of their own.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* malloc(std::size_t size) {
    ++allocations;
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    ++allocations;
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    ++allocations;
    return __libc_realloc(p, size);
}
}
#endif

namespace tarnwick::test {
namespace {

TEST(NoAllocationTest, ExportCallTakesNoHeap) {
    TempDir dir;
    const std::u16string path = U16(dir.File("out.mid"));
    const std::u16string missing = U16(dir.File("missing/out.mid"));
    const std::u16string longText(5000, u'A');
    const std::u16string mixed = u"Hello, w\u00F6rld \u20AC \U0001F600   x";
    struct Call {
        const char16_t* text;
        const char16_t* path;
    };
    const Call calls[] = {{mixed.c_str(), path.c_str()},
                          {longText.c_str(), path.c_str()},
                          {nullptr, path.c_str()},
                          {mixed.c_str(), missing.c_str()},
                          {mixed.c_str(), nullptr}};
    // The first call also warms up anything the C library sets up once.
    WriteMIDIInstruments(mixed.c_str(), 48, path.c_str(), 0);
    for (const Call& call : calls) {
        const long before = allocations.load();
        const int32_t result = WriteMIDIInstruments(call.text, 48, call.path, 0);
        const long after = allocations.load();
        EXPECT_EQ(result, 999);
        EXPECT_EQ(after - before, 0);
    }
    // The C++ entries with options, to a file and to memory.
    static uint8_t memory[64 * 1024];
    tarnwick::NoteOptions scale;
    scale.mapping = tarnwick::NoteMapping::Scale;
    scale.low = 60;
    scale.high = 84;
    scale.channel = 10;
    tarnwick::NoteOptions lyrics = scale;
    lyrics.lyrics = true;
    tarnwick::NoteOptions melody = tarnwick::MelodyOptions();
    melody.lyrics = true;
    tarnwick::NoteOptions letters = tarnwick::MelodyOptions();
    letters.mapping = tarnwick::NoteMapping::Letters;
    ASSERT_EQ(tarnwick::ParsePattern("1/8,3/16,1/16", letters), tarnwick::OptionError::None);
    tarnwick::NoteOptions chords = melody;
    chords.accompaniment = tarnwick::Accompaniment::Chords;
    tarnwick::NoteOptions bass = letters;
    bass.accompaniment = tarnwick::Accompaniment::Bass;
    static tarnwick::MelodyNote notes[tarnwick::maxNoteTextLength + 1];
    const std::string utf8Path = dir.File("options.mid");
    const std::string scorePath = dir.File("options.musicxml");
    static uint8_t score[4 * 1024 * 1024];
    const std::string utf8Text = "Hello, w\xC3\xB6rld \xE2\x82\xAC" + std::string(3000, 'a');
    for (const tarnwick::NoteOptions& options : {scale, lyrics, melody, letters, chords, bass}) {
        const long before = allocations.load();
        size_t size = 0;
        size_t count = 0;
        EXPECT_TRUE(tarnwick::MelodyNotes(utf8Text, options, notes, std::size(notes), count).Ok());
        EXPECT_TRUE(
            tarnwick::AccompanimentNotes(utf8Text, options, notes, std::size(notes), count).Ok());
        EXPECT_TRUE(tarnwick::NoteFileSize(utf8Text, options, size).Ok());
        EXPECT_TRUE(tarnwick::EncodeNoteFile(utf8Text, options, memory, sizeof memory, size).Ok());
        EXPECT_TRUE(tarnwick::WriteNoteFile(utf8Text, utf8Path, options).Ok());
        EXPECT_TRUE(tarnwick::WriteNoteFile(mixed.c_str(), path.c_str(), options).Ok());
        // The score too, whose elements go through the stream's buffer.
        EXPECT_TRUE(tarnwick::ScoreSize(utf8Text, options, size).Ok());
        EXPECT_TRUE(tarnwick::EncodeScore(utf8Text, options, score, sizeof score, size).Ok());
        EXPECT_TRUE(tarnwick::WriteScore(utf8Text, scorePath, options).Ok());
        EXPECT_EQ(allocations.load() - before, 0);
    }
    // The counter counts: this test would notice an allocation.
    const long before = allocations.load();
    std::string* probe = new std::string(100, 'x');
    delete probe;
    EXPECT_GT(allocations.load(), before);
}

}  // namespace
}  // namespace tarnwick::test
