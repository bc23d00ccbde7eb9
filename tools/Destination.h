// SPDX-License-Identifier: MIT
// Where a name the user gave leads, found one part at a time from open
// folders, so that no link is followed that the kernel's rules for shared
// folders would refuse (whatever the system's settings), and every later
// step can act relative to the folder found instead of naming it again.
#pragma once

#include <sys/stat.h>

#include <string>

namespace tarnwick::tool {

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int value = -1) : value(value) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return value; }
    void Reset(int next = -1);
    int Release() {
        const int released = value;
        value = -1;
        return released;
    }

private:
    int value;
};

// Moves a descriptor that landed on 0, 1 or 2 (closed at start) above them,
// so that nothing meant for the standard streams reaches it; -1 with errno
// when no descriptor is free there.
int AboveStandardStreams(int descriptor);

bool SameFile(const struct stat& a, const struct stat& b);

// A link in a sticky folder that anyone may write, and a FIFO or a regular
// file there opened for writing, are the user's own or the folder owner's
// (the kernel's protected_symlinks, protected_fifos and protected_regular).
bool MayUseInSharedFolder(const struct stat& folder, const struct stat& entry);

struct Destination {
    enum class Kind {
        Missing,     // `name` in `folder` is to be made
        Existing,    // `name` in `folder` holds `info`, which is no link
        Descriptor,  // the runner's open descriptor `descriptor` (-o -, /dev/stdout, /dev/fd/N)
    };
    Kind kind = Kind::Missing;
    Descriptor folder;  // O_PATH: writing and searching it is all a new file needs
    struct stat folderInfo = {};
    std::string folderName;  // for messages only
    std::string name;
    struct stat info = {};
    int descriptor = -1;
};

// Resolves `path` ("-" is standard output). False with `systemCode` set when
// it leads nowhere a file could be: EACCES for a link refused in a shared
// folder, EISDIR for a folder.
bool Resolve(const std::string& path, Destination& destination, int& systemCode);

}  // namespace tarnwick::tool
