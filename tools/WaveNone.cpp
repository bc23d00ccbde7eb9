// SPDX-License-Identifier: MIT
// Built without libfluidsynth: a WAV file is asked for in vain.
#include "tools/Messages.h"
#include "tools/Wave.h"

namespace tarnwick::tool {

struct WAVRendering::Plan {};

WAVRendering::WAVRendering() = default;
WAVRendering::~WAVRendering() = default;

std::optional<int> WAVRendering::Prepare(const Settings& settings, const tarnwick::NoteText&,
                                         KeptApart&) {
    if (settings.wav || settings.soundFont) {
        return UsageError(
            "this tarnwick was built without libfluidsynth, so it writes no WAV file");
    }
    return std::nullopt;
}

int WAVRendering::Write(const Settings&, KeptApart&) { return exitWritten; }

}  // namespace tarnwick::tool
