// SPDX-License-Identifier: MIT
// The stream's system calls on POSIX systems; included through
// platform/SystemFile.h, inline, so that a call costs no more than the system's.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/FileStream.h"

namespace tarnwick::system {

inline int LastSystemError() { return errno; }
// A write that wrote nothing found no room.
inline int NothingWrittenError() { return ENOSPC; }

inline FileKind KindOf(NativeFile file) {
    struct stat info;
    if (::fstat(file, &info) != 0) {
        // The pipe's way of writing suits any file.
        return FileKind::Pipe;
    }
    if (S_ISREG(info.st_mode)) {
        return FileKind::Regular;
    }
    if (S_ISFIFO(info.st_mode)) {
        return FileKind::Pipe;
    }
    return S_ISSOCK(info.st_mode) ? FileKind::Socket : FileKind::Other;
}

// Opened without waiting, so that a FIFO with no reader fails as ENXIO
// instead of taking the file into a pipe nobody reads; anything but a
// regular file then blocks again, so that each write goes through whole.
// Write-only: the stream never reads back.
inline bool CreateOrTruncate(const PathChar* path, NativeFile& file, FileKind& kind) {
    do {
        file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (file < 0 && errno == EINTR);
    if (file < 0) {
        return false;
    }
    kind = KindOf(file);
    if (kind == FileKind::Regular) {
        return true;
    }
    const int flags = ::fcntl(file, F_GETFL);
    if (flags >= 0 && ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        return true;
    }
    const int error = errno;
    ::close(file);
    errno = error;
    return false;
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

// A descriptor in non-blocking mode, such as a pipe a host or a shell set
// so, is waited for instead of failing the write, so that the file still
// goes through whole. False, errno as it was, for any other failure.
inline bool WaitedForRoom(NativeFile file) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
        return false;
    }
    pollfd entry = {file, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, -1);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        errno = EAGAIN;
        return false;
    }
    return true;
}

// A pipe whose reader is gone raises SIGPIPE at the writing thread, which
// would end a host that keeps the default action. The signal is blocked
// around the write and one the write raised is taken back before the mask
// is restored, so that the host's mask, pending signals and actions are as
// they were; a SIGPIPE pending before is the host's and stays. Linux raises
// it for a write the reader's going cut short as well as for one that
// failed.
inline int64_t WriteToPipe(NativeFile file, const uint8_t* data, size_t count) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t hostMask;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &hostMask);
    sigset_t pending;
    const bool wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    ssize_t written;
    do {
        written = ::write(file, data, count);
    } while (written < 0 && (errno == EINTR || WaitedForRoom(file)));
    const int error = errno;
    if (!wasPending && (written < 0 || static_cast<size_t>(written) < count)) {
        const timespec now = {0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &hostMask, nullptr);
    errno = error;
    return written;
}

inline int64_t WriteOnce(NativeFile file, FileKind kind, const uint8_t* data, size_t count) {
    if (kind == FileKind::Pipe) {
        return WriteToPipe(file, data, count);
    }
    ssize_t written;
    do {
        written = kind == FileKind::Socket ? ::send(file, data, count, MSG_NOSIGNAL)
                                           : ::write(file, data, count);
    } while (written < 0 && (errno == EINTR || WaitedForRoom(file)));
    return written;
}

// A close interrupted by a signal has still released the descriptor on
// Linux, so it is not retried.
inline bool CloseFile(NativeFile file) { return ::close(file) == 0; }

}  // namespace tarnwick::system
