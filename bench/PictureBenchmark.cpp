// SPDX-License-Identifier: MIT
// What the tool's picture of the longest text costs: its notes (and the
// accompaniment's) found, laid out and written as SVG, without the file.
//   tarnwick_picture_benchmark [benchmark flags]
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/BenchTexts.h"
#include "tarnwick/tarnwick.hpp"
#include "tools/Picture.h"

namespace {

// A name for the benchmark's label and the options its notes are made with.
struct Case {
    const char* name;
    tarnwick::NoteOptions options;
};

// The position in this list is the benchmark's argument: 0 is melody, 1 chords, 2 bytes. A case
// added here runs only once the DenseRange at the registration below covers its index.
std::vector<Case> Cases() {
    tarnwick::NoteOptions chords = tarnwick::MelodyOptions();
    chords.accompaniment = tarnwick::Accompaniment::Chords;
    // Every byte a note, 128 rows: the most elements a picture has.
    tarnwick::NoteOptions bytes;
    bytes.duration = 1;
    return {{"melody", tarnwick::MelodyOptions()}, {"chords", chords}, {"bytes", bytes}};
}

// Turns encoder notes into picture notes, labelling each with the one byte of `text` that its
// source index points at. A source at or past the end gets an empty label, so passing "" leaves
// every note unlabelled.
std::vector<tarnwick::tool::PictureNote> Drawn(const std::vector<tarnwick::MelodyNote>& notes,
                                               const std::string& text) {
    std::vector<tarnwick::tool::PictureNote> drawn;
    drawn.reserve(notes.size());
    for (const tarnwick::MelodyNote& note : notes) {
        drawn.push_back({note.start, note.length, note.note,
                         note.source < text.size() ? std::string(1, text[note.source]) : ""});
    }
    return drawn;
}

void Picture(benchmark::State& state) {
    // Copied, since the vector that Cases() returns is gone after this statement.
    const Case kind = Cases()[static_cast<size_t>(state.range(0))];
    state.SetLabel(kind.name);
    const std::string text = tarnwick::bench::UTF8(tarnwick::bench::PlainText(1999));
    tarnwick::NoteText noteText;
    tarnwick::ConvertText(text, noteText);
    // One buffer serves melody and accompaniment in turn; `count` tells how much of it each call
    // filled.
    std::vector<tarnwick::MelodyNote> notes(4 * (noteText.length + 1));
    size_t bytes = 0;
    for (auto _ : state) {
        tarnwick::tool::PictureScore score;
        score.title = text;
        score.legend = {"Instrument", "Tempo", "Key"};
        // Microseconds in a minute over quarters a minute: a tempo of 120 would give 500000.
        score.microsecondsPerQuarter = 60000000 / kind.options.tempo;
        score.division = kind.options.division;
        score.barTicks = tarnwick::MeterFor(kind.options).barTicks;
        score.tonic = 0;
        score.key = {true,  false, true, false, true,
                     false, false, true, false, true};  // C major pentatonic
        size_t count = 0;
        tarnwick::MelodyNotes(noteText, kind.options, notes.data(), notes.size(), count);
        score.melody = Drawn({notes.begin(), notes.begin() + static_cast<long>(count)}, text);
        // Overwrites the melody's notes, which Drawn has already copied into the score.
        tarnwick::AccompanimentNotes(noteText, kind.options, notes.data(), notes.size(), count);
        score.accompaniment = Drawn({notes.begin(), notes.begin() + static_cast<long>(count)}, "");
        const std::string svg = tarnwick::tool::PiecePicture(score);
        // The text and options stay the same in each iteration, so the last size stands for them
        // all.
        bytes = svg.size();
        benchmark::DoNotOptimize(svg.data());
    }
    state.counters["svg_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(Picture)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
