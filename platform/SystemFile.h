// SPDX-License-Identifier: MIT
// The system calls behind FileStream, one header for each system: the
// build's target picks SystemFilePOSIX.h or SystemFileWindows.h. Each call
// that fails leaves the system's reason for LastSystemError:
//   int LastSystemError();       errno, or GetLastError on Windows
//   int NothingWrittenError();   the reason for a write that wrote nothing
//   bool CreateOrTruncate(path, file&, kind&)   for writing, binary; a FIFO
//                                        with no reader fails (ENXIO)
//   FileKind KindOf(file)                asked once, when a file is attached
//   bool IsOpenForWriting(file)
//   int64_t CurrentPosition(file)        0 where there is none (a pipe)
//   bool SeekTo(file, offset)
//   int64_t WriteOnce(file, kind, data, count)  bytes written, 0 none, -1
//                                        failed; retried when interrupted,
//                                        and never raising SIGPIPE
//   bool CloseFile(file)
#pragma once

#if TARNWICK_NO_FILES
#include "platform/SystemFileNone.h"
#elif defined(_WIN32)
#include "platform/SystemFileWindows.h"

namespace tarnwick::system {

// Windows raises no signal for a pipe whose reader is gone, so every file
// is written alike.
inline bool CreateOrTruncate(const PathChar* path, NativeFile& file, FileKind& kind) {
    kind = FileKind::Regular;
    return CreateOrTruncate(path, file);
}
inline FileKind KindOf(NativeFile) { return FileKind::Regular; }
inline int64_t WriteOnce(NativeFile file, FileKind, const uint8_t* data, size_t count) {
    return WriteOnce(file, data, count);
}

}  // namespace tarnwick::system
#else
#include "platform/SystemFilePOSIX.h"
#endif
