// SPDX-License-Identifier: MIT
// How close a call of the export comes to the cost of writing its bytes at
// all. For each text size it replaces a file in the folder given, alternately
// through the export and through one open, one write of the very bytes the
// export wrote and one close, and reports both and their ratio; it also times
// the call on /dev/null, where only conversion and encoding cost.
//   tarnwick_benchmark [--folder=DIR] [benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchTexts.h"
#include "tarnwick/tarnwick.h"
#include "tarnwick/tarnwick.hpp"
#include "tests/Bytes.h"

namespace {

std::string folder;
constexpr int32_t duration = 6;
constexpr int32_t instrument = 11;

std::u16string Wide(const std::string& path) {
    return std::u16string(path.begin(), path.end());
}

void WriteLimit(const char* path, const tarnwick::test::Bytes& bytes) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            std::abort();
        }
        ::close(fd);
    }
}

void ExportVersusLimit(benchmark::State& state) {
    const std::u16string text = tarnwick::bench::Text(static_cast<size_t>(state.range(0)));
    const std::string path = folder + "/bench-" + std::to_string(state.range(0)) + ".mid";
    const std::u16string widePath = Wide(path);
    WriteMIDIInstruments(text.c_str(), duration, widePath.c_str(), instrument);
    const tarnwick::test::Bytes bytes = tarnwick::test::ReadFileBytes(path);
    if (bytes.empty()) {
        state.SkipWithError("the export wrote nothing");
        return;
    }

    using Clock = std::chrono::steady_clock;
    Clock::duration exportTime{};
    Clock::duration limitTime{};
    bool exportFirst = true;
    for (auto _ : state) {
        // Alternating the order keeps either from always following the other.
        for (int turn = 0; turn < 2; ++turn) {
            const bool runExport = (turn == 0) == exportFirst;
            const Clock::time_point start = Clock::now();
            if (runExport) {
                WriteMIDIInstruments(text.c_str(), duration, widePath.c_str(), instrument);
            } else {
                WriteLimit(path.c_str(), bytes);
            }
            (runExport ? exportTime : limitTime) += Clock::now() - start;
        }
        exportFirst = !exportFirst;
    }
    const double exportUs = std::chrono::duration<double, std::micro>(exportTime).count();
    const double limitUs = std::chrono::duration<double, std::micro>(limitTime).count();
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    state.counters["export_us"] = benchmark::Counter(exportUs, benchmark::Counter::kAvgIterations);
    state.counters["limit_us"] = benchmark::Counter(limitUs, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = exportUs / limitUs;
}

void ExportToDevNull(benchmark::State& state) {
    const std::u16string text = tarnwick::bench::Text(static_cast<size_t>(state.range(0)));
    const std::u16string path = u"/dev/null";
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            WriteMIDIInstruments(text.c_str(), duration, path.c_str(), instrument));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The C++ memory encoder with options: those that change only the notes'
// bytes (a scale, a range, velocity and channel) keep the wide encoder;
// lyrics take the event path.
void EncodeInMemory(benchmark::State& state) {
    const std::u16string text = tarnwick::bench::Text(1999);
    tarnwick::NoteOptions options;
    const char* label = "defaults";
    switch (state.range(0)) {
    case 1:
        options.mapping = tarnwick::NoteMapping::Scale;
        options.low = 60;
        options.high = 84;
        label = "scale";
        break;
    case 2:
        options.mapping = tarnwick::NoteMapping::Range;
        options.low = 48;
        options.high = 72;
        options.velocity = 90;
        options.channel = 10;
        label = "range, velocity, channel";
        break;
    case 3:
        options.lyrics = true;
        label = "lyrics";
        break;
    }
    static unsigned char buffer[64 * 1024];
    size_t size = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            tarnwick::EncodeNoteFile(text.c_str(), options, buffer, sizeof buffer, size));
        benchmark::ClobberMemory();
    }
    state.SetLabel(label);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1999);
}

BENCHMARK(ExportVersusLimit)->Arg(0)->Arg(16)->Arg(256)->Arg(1999)->UseRealTime();
BENCHMARK(ExportToDevNull)->Arg(0)->Arg(16)->Arg(256)->Arg(1999);
BENCHMARK(EncodeInMemory)->DenseRange(0, 3);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--folder=", 9) == 0) {
            folder = argv[i] + 9;
        } else {
            args.push_back(argv[i]);
        }
    }
    bool madeFolder = false;
    if (folder.empty()) {
        char pattern[] = "/var/tmp/tarnwick-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        folder = pattern;
        madeFolder = true;
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::AddCustomContext("folder", folder);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* size : {"0", "16", "256", "1999"}) {
        std::remove((folder + "/bench-" + size + ".mid").c_str());
    }
    if (madeFolder) {
        rmdir(folder.c_str());
    }
    return 0;
}
