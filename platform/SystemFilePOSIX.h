// SPDX-License-Identifier: MIT
// The stream's system calls on POSIX systems; included through
// platform/SystemFile.h, inline, so that a call costs no more than the system's.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileStream.h"

namespace tarnwick::system {

inline int LastSystemError() { return errno; }
// A write that wrote nothing found no room.
inline int NothingWrittenError() { return ENOSPC; }

inline bool CreateOrTruncate(const PathChar* path, NativeFile& file) {
    do {
        file = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (file < 0 && errno == EINTR);
    return file >= 0;
}

inline bool IsOpenForWriting(NativeFile file) {
    const int flags = ::fcntl(file, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
    }
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

inline int64_t CurrentPosition(NativeFile file) {
    const off_t position = ::lseek(file, 0, SEEK_CUR);
    return position > 0 ? static_cast<int64_t>(position) : 0;
}

inline bool SeekTo(NativeFile file, int64_t offset) {
    return ::lseek(file, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

inline int64_t WriteOnce(NativeFile file, const uint8_t* data, size_t count) {
    ssize_t written;
    do {
        written = ::write(file, data, count);
    } while (written < 0 && errno == EINTR);
    return written;
}

// A close interrupted by a signal has still released the descriptor on
// Linux, so it is not retried.
inline bool CloseFile(NativeFile file) { return ::close(file) == 0; }

}  // namespace tarnwick::system
