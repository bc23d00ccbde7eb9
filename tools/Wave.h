// SPDX-License-Identifier: MIT
// The piece as sound: a WAV file (16-bit PCM, stereo, 44100 Hz) rendered
// from the MIDI file's own bytes by libfluidsynth through a General MIDI
// sound font, with no sound card. The file is written as safely as the MIDI
// file, header first, a block at a time, so that a long piece never sits
// whole in memory and a pipe takes it as well as a file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "tools/CommandLine.h"
#include "tools/OutputFile.h"

namespace tarnwick::tool {

// Debian's fluid-soundfont-gm, by its alternatives link where it has one.
constexpr const char* defaultSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";
constexpr const char* fallbackSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
// After the piece's end, for the last notes and the reverberation to die away.
constexpr uint32_t waveReleaseSeconds = 2;
constexpr uint32_t waveSampleRate = 44100;

// A WAV file to be made, once everything it needs has been found.
class WAVRendering {
public:
    WAVRendering();
    ~WAVRendering();
    WAVRendering(const WAVRendering&) = delete;
    WAVRendering& operator=(const WAVRendering&) = delete;

    // Everything before anything is written: that the WAV file replaces no
    // other file of the run, that it fits a WAV file, and that the sound
    // font loads; the font joins `keptApart`. The exit status when the run
    // ends there; nothing when no WAV file is asked for.
    std::optional<int> Prepare(const Settings& settings, const tarnwick::NoteText& noteText,
                               KeptApart& keptApart);
    // Writes the WAV file Prepare found everything for; the exit status.
    int Write(const Settings& settings, KeptApart& keptApart);

private:
    struct Plan;
    std::unique_ptr<Plan> plan;
};

}  // namespace tarnwick::tool
