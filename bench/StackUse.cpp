// SPDX-License-Identifier: MIT
// Peak stack use of one call of the export, and of the C++ call with
// options: the call runs on a thread whose
// stack was painted with a pattern beforehand, and the depth the pattern was
// overwritten to, less that of a thread that calls nothing, is the call's.
#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/BenchTexts.h"
#include "tarnwick/tarnwick.h"
#include "tarnwick/tarnwick.hpp"

namespace {

constexpr size_t stackSize = 1 << 20;
constexpr uint8_t paint = 0xA5;

struct Call {
    const std::u16string* text;
    const char16_t* path;
    const std::string* utf8 = nullptr;  // instead: the C++ call with options and UTF-8
    bool melody = false;                // the tool's melody with lyrics, not a scale
    tarnwick::Accompaniment accompaniment = tarnwick::Accompaniment::None;
};

void* Run(void* argument) {
    const Call* call = static_cast<const Call*>(argument);
    if (call->text != nullptr) {
        WriteMIDIInstruments(call->text->c_str(), 6, call->path, 11);
    }
    return nullptr;
}

void* RunWithOptions(void* argument) {
    const Call* call = static_cast<const Call*>(argument);
    tarnwick::NoteOptions options;
    options.mapping = tarnwick::NoteMapping::Scale;
    options.low = 60;
    options.high = 84;
    if (call->melody) {
        options = tarnwick::MelodyOptions();
    }
    options.lyrics = true;
    options.accompaniment = call->accompaniment;
    tarnwick::WriteNoteFile(*call->utf8, "/dev/null", options);
    return nullptr;
}

// Bytes of the stack the thread wrote to.
size_t StackUsed(const Call& call) {
    void* memory =
        mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        std::perror("mmap");
        return 0;
    }
    std::memset(memory, paint, stackSize);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, memory, stackSize);
    pthread_t thread;
    pthread_create(&thread, &attributes, call.utf8 != nullptr ? RunWithOptions : Run,
                   const_cast<Call*>(&call));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    const uint8_t* bytes = static_cast<const uint8_t*>(memory);
    size_t untouched = 0;
    while (untouched < stackSize && bytes[untouched] == paint) {
        ++untouched;
    }
    munmap(memory, stackSize);
    return stackSize - untouched;
}

}  // namespace

int main() {
    const size_t baseline = StackUsed(Call{nullptr, nullptr});
    const std::u16string longText = tarnwick::bench::Text(1999);
    const std::u16string overLong = tarnwick::bench::Text(100000);
    const std::u16string file = u"/dev/null";
    const std::u16string longPath(100000, u'a');
    const struct {
        const char* name;
        Call call;
    } calls[] = {
        {"1999-byte text", {&longText, file.c_str()}},
        {"100000-unit text", {&overLong, file.c_str()}},
        {"100000-unit path", {&longText, longPath.c_str()}},
    };
    size_t peak = 0;
    for (const auto& c : calls) {
        const size_t used = StackUsed(c.call) - baseline;
        peak = used > peak ? used : peak;
        std::printf("%-18s %zu bytes of stack\n", c.name, used);
    }
    std::printf("peak stack use of one call: %zu bytes\n", peak);
    const std::string utf8 = "Hello, w\xC3\xB6rld " + std::string(3000, 'a');
    std::printf("C++ call with options and a UTF-8 text: %zu bytes of stack\n",
                StackUsed(Call{nullptr, nullptr, &utf8}) - baseline);
    std::printf("C++ call of the tool's melody with lyrics: %zu bytes of stack\n",
                StackUsed(Call{nullptr, nullptr, &utf8, true}) - baseline);
    std::printf("C++ call with options, UTF-8 and chords: %zu bytes of stack\n",
                StackUsed(Call{nullptr, nullptr, &utf8, false, tarnwick::Accompaniment::Chords}) -
                    baseline);
    return 0;
}
