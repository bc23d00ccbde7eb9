// SPDX-License-Identifier: MIT
// How the tool puts its files where the user asked, so that nothing is lost
// and nobody else's file is touched: a regular file is written as a new
// file beside the target (unnamed where the file system allows), made like
// the old one (mode, owner, attributes), synced and put in its place only
// when complete; a device or a FIFO is opened write-only and written in
// place; a descriptor the runner handed over (-o -, /dev/stdout, /dev/fd/N)
// is written as it is. Names are resolved as Destination.h says.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/StreamStatus.hpp"

namespace tarnwick::tool {

// Writes the whole file to an open descriptor.
using WriteToDescriptor = std::function<StreamStatus(int descriptor)>;

// The files a run has read or written, which none of its outputs may
// replace or be appended to, whatever name reaches them. A character
// device (/dev/null) may take several.
class KeptApart {
public:
    // `what` names the file in messages: "the text file 'song.txt'".
    void Add(const struct stat& file, std::string what);
    // What `file` was kept as, or null.
    const std::string* Find(const struct stat& file) const;

private:
    std::vector<std::pair<struct stat, std::string>> files;
};

// Removes a temporary file left by a terminating signal (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE), then lets the signal
// end the process as usual. May be called more than once.
void RemoveTemporaryFileOnSignals();

struct Output {
    std::string target;  // a name, or "-" for standard output
    std::string what;    // "the MIDI file", "the picture"
    bool verbose = false;
};

// Writes `output` and returns the exit status, having said on standard error
// what went wrong; what was written joins `keptApart`.
int WriteOutputFile(const Output& output, const WriteToDescriptor& write, KeptApart& keptApart);

// Whether `output` could be written, as far as can be known before writing:
// its folder found and writable, no folder in its place, an existing file
// ours to replace; the exit status, having said why, when not. So that a run
// that cannot write one of its files fails before it replaces any.
std::optional<int> CheckOutputFile(const Output& output);

// What of `keptApart` the file `target` leads to is, or null: for a check
// before anything is written.
const std::string* KeptAt(const std::string& target, const KeptApart& keptApart);

// Whether two names lead to one file, or to one name yet to be made.
bool SameDestination(const std::string& a, const std::string& b);

}  // namespace tarnwick::tool
