// SPDX-License-Identifier: MIT
// A target with no files of its own, such as the WebAssembly module of a
// web page: the stream writes memory only, and every file call fails as
// the system would say it has no such call.
#pragma once

#include <cerrno>

#include "platform/FileStream.h"

namespace tarnwick::system {

inline int LastSystemError() { return ENOSYS; }
inline int NothingWrittenError() { return ENOSYS; }
inline bool CreateOrTruncate(const PathChar*, NativeFile&, FileKind&) { return false; }
inline FileKind KindOf(NativeFile) { return FileKind::Other; }
inline bool IsOpenForWriting(NativeFile) { return false; }
inline int64_t CurrentPosition(NativeFile) { return 0; }
inline bool SeekTo(NativeFile, int64_t) { return false; }
inline int64_t WriteOnce(NativeFile, FileKind, const uint8_t*, size_t) { return -1; }
inline bool CloseFile(NativeFile) { return false; }

}  // namespace tarnwick::system
