// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <fluidsynth.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/Destination.h"
#include "tools/Messages.h"
#include "tools/SharedLibrary.h"
#include "tools/Wave.h"

namespace tarnwick::tool {

namespace {

// Makes a WAV file by encoding the note text as MIDI in memory and playing those bytes through
// libfluidsynth, which is loaded at run time. Prepare does the checking and loading first: it
// measures the MIDI bytes to fix the number of frames, chooses the sound font, fills the table of
// library calls and leaves a loaded synthesizer in a Plan. Write then passes Plan::Render to
// WriteOutputFile, and Render sends the header and blocks of samples to the descriptor it is
// given. The call table and the last error text are shared by these steps, so the table must be
// filled before anything is called through it.
constexpr uint32_t channels = 2;
constexpr uint32_t bytesPerFrame = channels * 2;
// 12 bytes of RIFF, size and WAVE, 24 of the fmt chunk and 8 that open the data chunk.
constexpr size_t headerSize = 44;
// The RIFF chunk's size, what follows its first 8 bytes, is 32 bits.
constexpr uint64_t maxFrames = (UINT64_C(0xFFFFFFFF) + 8 - headerSize) / bytesPerFrame;
// Frames rendered and written at a time: 16 KiB.
constexpr int blockFrames = 4096;

// libfluidsynth's calls, found when a WAV file is asked for: the tool is not
// linked with it.
#define TARNWICK_FLUIDSYNTH_CALLS(X) \
    X(new_fluid_settings)            \
    X(delete_fluid_settings)         \
    X(fluid_settings_setint)         \
    X(fluid_settings_setnum)         \
    X(fluid_settings_setstr)         \
    X(new_fluid_synth)               \
    X(delete_fluid_synth)            \
    X(fluid_synth_sfload)            \
    X(fluid_synth_write_s16)         \
    X(new_fluid_player)              \
    X(delete_fluid_player)           \
    X(fluid_player_add_mem)          \
    X(fluid_player_play)             \
    X(fluid_player_stop)             \
    X(fluid_set_log_function)        \
    X(fluid_is_soundfont)

struct FluidSynthCalls {
// decltype takes each pointer's type from the header without using the function, so no symbol has
// to be linked.
#define TARNWICK_POINTER(name) decltype(&::name) name = nullptr;
    TARNWICK_FLUIDSYNTH_CALLS(TARNWICK_POINTER)
#undef TARNWICK_POINTER
    // GLib's, which a libfluidsynth built without GLib does not bring.
    decltype(&::g_log_set_default_handler) g_log_set_default_handler = nullptr;
};
// The pointers are null until LoadFluidSynth fills them. Plan::Release may still run before that,
// as it calls nothing while its own pointers are null.
FluidSynthCalls fluid;

// Loads libfluidsynth; the words of why it cannot be.
std::optional<std::string> LoadFluidSynth() {
// The GLib entry alone is passed with false, and its pointer is the one QuietFluidSynth tests for
// null before calling.
#define TARNWICK_WANTED(name) Wanted(#name, fluid.name),
    return LoadLibrary(TARNWICK_FLUIDSYNTH_SONAME,
                       {TARNWICK_FLUIDSYNTH_CALLS(TARNWICK_WANTED) Wanted(
                           "g_log_set_default_handler", fluid.g_log_set_default_handler, false)});
#undef TARNWICK_WANTED
}

// What libfluidsynth last said was wrong, for the tool's own message; its
// warnings and notes (a preset a sound font lacks) are not the user's
// concern.
std::string fluidError;

// Each message replaces the one before, so the last one stays. The text is copied into the string,
// as the pointer need not outlive the call.
void KeepFluidError(int, const char* message, void*) { fluidError = message; }

// libinstpatch, which reads the sound font, complains of a broken one
// through GLib's log before libfluidsynth says it could not load it.
void IgnoreGLibMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// Needs the table filled, and runs before the sound font is first examined so that complaints
// about it are already caught. A null log function drops the messages of its level.
void QuietFluidSynth() {
    if (fluid.g_log_set_default_handler != nullptr) {
        fluid.g_log_set_default_handler(IgnoreGLibMessage, nullptr);
    }
    fluid.fluid_set_log_function(FLUID_PANIC, KeepFluidError, nullptr);
    fluid.fluid_set_log_function(FLUID_ERR, KeepFluidError, nullptr);
    fluid.fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid.fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid.fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
}

// How long a MIDI file plays: its deltas at the tempo in force up to the
// end of its track. The library writes format 0 with ticks per quarter
// note; anything else is not read.
class PlayingTime {
public:
    // Keeps a reference, so the bytes must outlive the object. The position and the failure mark
    // are never reset: one object reads its file once.
    explicit PlayingTime(const std::vector<uint8_t>& file) : file(file) {}

    // Walks the track's events once, adding up their deltas, and is true only on reaching a whole
    // end-of-track event. On false, seconds may be untouched or hold a partial sum.
    bool Seconds(double& seconds) {
        // The reads happen in file order because || goes from left to right: a header of 6 bytes,
        // format 0, one track.
        if (!Tag("MThd") || Fixed(4) != 6 || Fixed(2) != 0 || Fixed(2) != 1) {
            return false;
        }
        const uint32_t division = Fixed(2);
        // A division with its top bit set counts in SMPTE time rather than in ticks per quarter
        // note, and a zero would be divided by below.
        if (!Tag("MTrk") || division == 0 || (division & 0x8000) != 0) {
            return false;
        }
        // Steps over the track's length; the end-of-track event ends the walk instead.
        Fixed(4);
        uint32_t tempo = 500000;  // microseconds a quarter note, until the file says
        uint8_t status = 0;
        seconds = 0;
        while (!failed) {
            // The delta comes before its event, so it is timed at the old tempo even if the event
            // changes it. With 480 ticks a quarter note, a delta of 480 at 500000 adds 0.5
            // seconds. Working in double keeps the product from overflowing 32 bits.
            seconds += static_cast<double>(Variable()) * tempo / division / 1e6;
            // A byte with its top bit clear is left unread here: it is the first data byte of a
            // message that repeats the last status.
            if (at < file.size() && (file[at] & 0x80) != 0) {
                status = file[at++];
            } else if (status == 0 || status >= 0xF0) {
                return false;  // running status is for channel messages only
            }
            if (status == 0xFF) {
                const uint8_t type = Byte();
                const uint32_t length = Variable();
                if (type == 0x2F) {
                    return !failed;
                }
                // Three bytes, high first: 07 A1 20 is 500000. A tempo event of another length is
                // skipped like other meta events.
                if (type == 0x51 && length == 3) {
                    tempo = Fixed(3);
                    continue;
                }
                Skip(length);
            } else if (status == 0xF0 || status == 0xF7) {
                Skip(Variable());
            } else {
                const uint8_t kind = status & 0xF0;
                // Program change (0xC0) and channel pressure (0xD0) have one data byte, the other
                // channel messages two.
                Skip(kind == 0xC0 || kind == 0xD0 ? 1 : 2);
            }
        }
        // Reached when the bytes ran out, or a number was too long, before the end of the track.
        return false;
    }

private:
    // Past the end it gives 0 and sets the failure mark, which then stays set, so callers can read
    // several values and test once.
    uint8_t Byte() {
        failed = failed || at >= file.size();
        return failed ? 0 : file[at++];
    }
    // Reads a number high byte first: 01 E0 is 480. More than four bytes would not fit the result.
    uint32_t Fixed(int bytes) {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = value << 8 | Byte();
        }
        return value;
    }
    // Seven bits a byte, high first, the top bit saying that more follow: 83 60 is 3 * 128 + 96 =
    // 480. Four bytes are the most allowed, so the largest value is 268435455; a fourth byte that
    // asks for a fifth is a failure.
    uint32_t Variable() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t byte = Byte();
            value = value << 7 | (byte & 0x7F);
            if ((byte & 0x80) == 0) {
                return value;
            }
        }
        failed = true;
        return 0;
    }
    bool Tag(std::string_view tag) {
        for (char c : tag) {
            if (Byte() != static_cast<uint8_t>(c)) {
                return false;
            }
        }
        return !failed;
    }
    void Skip(uint32_t bytes) {
        // Compares with what is left rather than adding to the position, so a huge length cannot
        // wrap round. The position never passes the size, so the subtraction cannot either.
        failed = failed || bytes > file.size() - at;
        at += failed ? 0 : bytes;
    }

    const std::vector<uint8_t>& file;
    size_t at = 0;
    bool failed = false;
};

// "1:02:03" or "2:03" for a length in seconds.
std::string Clock(double seconds) {
    // Drops the fraction: 3723.9 becomes 3723, shown as 1:02:03.
    const auto whole = static_cast<uint64_t>(seconds);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02u:%02u",
                      static_cast<unsigned long long>(whole / 3600),
                      static_cast<unsigned>(whole / 60 % 60), static_cast<unsigned>(whole % 60));
    } else {
        std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(whole / 60),
                      static_cast<unsigned>(whole % 60));
    }
    return text;
}

// Appends the low `size` bytes of the value, lowest first, whatever the machine's own order: 258
// in two bytes is 02 01.
void PutLittle(std::string& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    }
}

// The frames must not exceed maxFrames, or the 32-bit sizes would lose their high bits; Prepare
// checks this. The sizes are promised before any sample exists, so Render must write exactly this
// many frames.
std::string Header(uint64_t frames) {
    const auto dataSize = static_cast<uint32_t>(frames * bytesPerFrame);
    std::string header = "RIFF";
    // One frame gives a data size of 4 and a RIFF size of 40.
    PutLittle(header, dataSize + headerSize - 8, 4);
    header += "WAVEfmt ";
    PutLittle(header, 16, 4);
    PutLittle(header, 1, 2);  // PCM
    PutLittle(header, channels, 2);
    PutLittle(header, waveSampleRate, 4);
    PutLittle(header, waveSampleRate * bytesPerFrame, 4);
    PutLittle(header, bytesPerFrame, 2);
    PutLittle(header, 16, 2);
    header += "data";
    PutLittle(header, dataSize, 4);
    return header;
}

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

}  // namespace

// Owns the settings and the synthesizer through plain pointers, and frees them in Release. It
// keeps the MIDI bytes and the font's name so that the synthesizer can be built again.
struct WAVRendering::Plan {
    std::string target;
    std::string soundFont;
    std::vector<uint8_t> midi;
    uint64_t frames = 0;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    bool rendered = false;  // the synth has played, and must be made anew to play again

    ~Plan() { Release(); }

    // The synthesizer goes first, as it was made from the settings and they must outlast it.
    // Nulling the pointers lets this run again from Load or the destructor.
    void Release() {
        if (synth != nullptr) {
            fluid.delete_fluid_synth(synth);
            synth = nullptr;
        }
        if (settings != nullptr) {
            fluid.delete_fluid_settings(settings);
            settings = nullptr;
        }
    }

    // A synthesizer with the sound font loaded, rendering on the sample
    // clock alone: no audio driver, nothing locked in memory, and only the
    // samples of the instruments played read from the font (with
    // FluidR3_GM a run on one instrument takes some 45 MiB rather than 170).
    bool Load() {
        // Starts from nothing, with the old error cleared so that a later message does not quote
        // an earlier load. After a false return, whatever was made stays here until the next
        // Release.
        Release();
        fluidError.clear();
        settings = fluid.new_fluid_settings();
        if (settings == nullptr ||
            fluid.fluid_settings_setint(settings, "synth.lock-memory", 0) != FLUID_OK ||
            fluid.fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1) != FLUID_OK ||
            fluid.fluid_settings_setnum(settings, "synth.sample-rate", waveSampleRate) !=
                FLUID_OK ||
            fluid.fluid_settings_setstr(settings, "player.timing-source", "sample") != FLUID_OK) {
            return false;
        }
        synth = fluid.new_fluid_synth(settings);
        rendered = false;
        return synth != nullptr &&
               fluid.fluid_synth_sfload(synth, soundFont.c_str(), 1) != FLUID_FAILED;
    }

    // The whole file into `descriptor`, from the synthesizer's first sample.
    StreamStatus Render(int descriptor) {
        // The first call uses the synthesizer Prepare loaded. A later one needs a fresh one, since
        // playing has changed its state.
        if (rendered && !Load()) {
            return Failed("cannot load the sound font " + Quoted(soundFont) + " again");
        }
        // Set before playing starts, so an attempt that fails halfway also causes a reload.
        rendered = true;
        // Deletes the player on every return below, while the synthesizer it plays on still
        // exists.
        const std::unique_ptr<fluid_player_t, void (*)(fluid_player_t*)> player(
            fluid.new_fluid_player(synth), fluid.delete_fluid_player);
        if (!player ||
            fluid.fluid_player_add_mem(player.get(), midi.data(), midi.size()) != FLUID_OK ||
            fluid.fluid_player_play(player.get()) != FLUID_OK) {
            return Failed("cannot play the MIDI file");
        }
        // The length is already known, so the header is final and the descriptor never has to seek
        // back. A result other than 0 is the system's error code.
        if (const int systemCode = WriteWholeWithoutSignal(descriptor, Header(frames))) {
            return WriteFailed(systemCode);
        }
        std::vector<int16_t> samples(channels * blockFrames);
        std::string bytes;
        for (uint64_t done = 0; done < frames;) {
            // The last block may be short: 10000 frames go out as 4096, 4096 and 1808.
            const int count = static_cast<int>(std::min<uint64_t>(blockFrames, frames - done));
            // Both channels go into one array, left from index 0 and right from index 1, each in
            // steps of 2, which gives the left-right order a WAV file has. Rendering also moves
            // the player on, as its timing source is the sample count.
            if (fluid.fluid_synth_write_s16(synth, count, samples.data(), 0, 2, samples.data(), 1,
                                            2) != FLUID_OK) {
                return Failed("cannot render the sound");
            }
            bytes.clear();
            for (size_t i = 0; i < channels * static_cast<size_t>(count); ++i) {
                // Through uint16_t a negative sample keeps its two's complement bits: -2 is
                // 0xFFFE, written FE FF.
                PutLittle(bytes, static_cast<uint16_t>(samples[i]), 2);
            }
            if (const int systemCode = WriteWholeWithoutSignal(descriptor, bytes)) {
                return WriteFailed(systemCode);
            }
            done += static_cast<uint64_t>(count);
        }
        fluid.fluid_player_stop(player.get());
        return StreamStatus();
    }

    static StreamStatus WriteFailed(int systemCode) {
        StreamStatus status;
        status.error = StreamError::Write;
        status.systemCode = systemCode;
        return status;
    }

    // Says what went wrong in libfluidsynth; the write then fails as a
    // read of the sound font would.
    static StreamStatus Failed(const std::string& what) {
        Say(what + (fluidError.empty() ? "" : ": " + fluidError));
        return WriteFailed(EIO);
    }
};

WAVRendering::WAVRendering() = default;
WAVRendering::~WAVRendering() = default;

// Gives an exit status to stop with, or nothing when the tool may go on, also when no WAV file is
// wanted. The plan is stored only at the end, so Write finds either a complete one or none.
std::optional<int> WAVRendering::Prepare(const Settings& settings,
                                         const tarnwick::NoteText& noteText, KeptApart& keptApart) {
    if (settings.soundFont && !settings.wav) {
        return UsageError("--soundfont needs --wav");
    }
    if (!settings.wav) {
        return std::nullopt;
    }
    const std::string& target = *settings.wav;
    const auto wouldReplace = [&](const std::string& what) {
        return UsageError("the WAV file " + Quoted(target) + " would replace " + what);
    };
    if (SameDestination(target, settings.output)) {
        return wouldReplace(settings.output == "-" ? "the MIDI file on standard output"
                                                   : "the MIDI file " + Quoted(settings.output));
    }
    if (settings.picture && SameDestination(target, *settings.picture)) {
        return wouldReplace("the picture " + Quoted(*settings.picture));
    }
    if (settings.musicxml && SameDestination(target, *settings.musicxml)) {
        return wouldReplace(*settings.musicxml == "-"
                                ? "the MusicXML score on standard output"
                                : "the MusicXML score " + Quoted(*settings.musicxml));
    }

    // Kept local until everything has succeeded; an early return destroys it and frees what was
    // loaded.
    auto next = std::make_unique<Plan>();
    next->target = target;
    // The very bytes the MIDI file gets.
    if (const char* wrong = tarnwick::CheckOptions(settings.options)) {
        return UsageError(wrong);
    }
    size_t size = 0;
    // Asks for the size first, then encodes into a buffer of just that size. If either call fails,
    // the test of `encoded` below catches it.
    tarnwick::StreamStatus encoded = tarnwick::NoteFileSize(noteText, settings.options, size);
    next->midi.resize(size);
    if (encoded.Ok()) {
        encoded =
            tarnwick::EncodeNoteFile(noteText, settings.options, next->midi.data(), size, size);
    }
    double seconds = 0;
    if (!encoded.Ok() || !PlayingTime(next->midi).Seconds(seconds)) {
        Say("cannot work out how long the piece plays");
        return exitWriteFailed;
    }
    // Rounded up so that no part of a frame is cut off, with time added for the last notes to
    // fade.
    const double frames = std::ceil((seconds + waveReleaseSeconds) * waveSampleRate);
    // Compared as double, before the conversion to an integer, so a length too large for the
    // integer is caught too. The limit is 1073741814 frames, for which the RIFF size is
    // 4294967292, just within 32 bits.
    if (frames > static_cast<double>(maxFrames)) {
        return UsageError(
            "the WAV file " + Quoted(target) + " would last " + Clock(frames / waveSampleRate) +
            " (the piece and " + std::to_string(waveReleaseSeconds) +
            " seconds of release), longer than the " +
            Clock(static_cast<double>(maxFrames) / waveSampleRate) + " a WAV file holds (4 GiB)");
    }
    next->frames = static_cast<uint64_t>(frames);

    if (settings.soundFont) {
        next->soundFont = *settings.soundFont;
    } else {
        struct stat link;
        // lstat does not follow a link, so a link under the default name is chosen even if its
        // target is gone, and the open below then reports it.
        next->soundFont =
            lstat(defaultSoundFont, &link) == 0 ? defaultSoundFont : fallbackSoundFont;
    }
    const std::string font = "the sound font " + Quoted(next->soundFont);
    // O_NONBLOCK keeps the open from waiting on a named pipe without a writer; the test for a
    // regular file then turns the pipe away.
    Descriptor opened(open(next->soundFont.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat info;
    if (opened.Get() < 0 || fstat(opened.Get(), &info) != 0) {
        Say("cannot read " + font + ": " + std::strerror(errno) +
            (settings.soundFont ? "" : " (install fluid-soundfont-gm, or give --soundfont FILE)"));
        return exitWriteFailed;
    }
    if (!S_ISREG(info.st_mode)) {
        Say("cannot read " + font + ": it is not a file");
        return exitWriteFailed;
    }
    // Read by name in a moment: no output may be written over it, nor the
    // WAV file over the text read.
    keptApart.Add(info, font);
    // A null name stands for an output that was not asked for, and the loop passes over it.
    const std::pair<const char*, const std::string*> outputs[] = {
        {"the WAV file", &target},
        {"the MIDI file", &settings.output},
        {"the picture", settings.picture ? &*settings.picture : nullptr},
        {"the MusicXML score", settings.musicxml ? &*settings.musicxml : nullptr}};
    for (const auto& [what, name] : outputs) {
        if (const std::string* kept = name != nullptr ? KeptAt(*name, keptApart) : nullptr) {
            return UsageError(std::string(what) +
                              (*name == "-" ? " on standard output" : " " + Quoted(*name)) +
                              " would replace " + *kept);
        }
    }
    // Loaded only after the options, the length and the font file have passed, so those mistakes
    // are reported even where the library is absent.
    if (const std::optional<std::string> missing = LoadFluidSynth()) {
        Say("cannot write the WAV file " + Quoted(target) + ": " + *missing);
        return exitWriteFailed;
    }
    QuietFluidSynth();
    if (!fluid.fluid_is_soundfont(next->soundFont.c_str())) {
        Say("cannot read " + font + ": it is not a SoundFont 2 file");
        return exitWriteFailed;
    }
    // Loaded here rather than in Render, so that a broken font stops the tool before main writes
    // its first output.
    if (!next->Load()) {
        Say("cannot load " + font + (fluidError.empty() ? "" : ": " + fluidError));
        return exitWriteFailed;
    }
    plan = std::move(next);
    return std::nullopt;
}

// Without a plan there is nothing to do, and that counts as success.
int WAVRendering::Write(const Settings& settings, KeptApart& keptApart) {
    if (!plan) {
        return exitWritten;
    }
    const int status = WriteOutputFile(
        {plan->target, "the WAV file", settings.verbose},
        [&](int descriptor) { return plan->Render(descriptor); }, keptApart);
    if (status == exitWritten && settings.verbose) {
        char length[32];
        // The frames include the release, so this is the length of the whole WAV file, not of the
        // piece.
        std::snprintf(length, sizeof length, "%.2f",
                      static_cast<double>(plan->frames) / waveSampleRate);
        Say("wrote " + Quoted(plan->target) + ": " + length + " seconds (" +
            std::to_string(waveReleaseSeconds) + " of them after the piece) with " +
            "the sound font " + Quoted(plan->soundFont));
    }
    return status;
}

}  // namespace tarnwick::tool
