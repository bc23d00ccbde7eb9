/* SPDX-License-Identifier: MIT */
/* Preloaded into the tool (LD_PRELOAD) to make its hostile moments happen
 * on cue. TARNWICK_INTERPOSE says which:
 *   swap:PATH     the temporary file's name becomes a link to PATH right
 *                 after it is made, as a racing attacker would do (the
 *                 name the tool makes with O_EXCL or links an unnamed file
 *                 to, or mkstemp's)
 *   pause:MARKER  the first fsync creates MARKER and sleeps, so that a
 *                 test can signal the tool while its temporary file exists
 *   folder-sync   fsync of a folder fails with EIO
 *   read-error:N  reading standard input fails with EIO after N bytes
 *   rename-error  every rename fails with EIO
 * TARNWICK_NAMED=1 besides: no unnamed files (O_TMPFILE fails with
 * EOPNOTSUPP), as on file systems that have none. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* Setting(const char* name) {
    const char* setting = getenv("TARNWICK_INTERPOSE");
    const size_t length = strlen(name);
    if (setting == NULL || strncmp(setting, name, length) != 0) {
        return NULL;
    }
    return setting[length] == ':' ? setting + length + 1 : setting + length;
}

/* The next definition of a call, copied into a function pointer with
 * memcpy, since ISO C has no cast from an object pointer to one. */
#define NEXT(variable, name)                       \
    do {                                           \
        void* symbol = dlsym(RTLD_NEXT, name);     \
        memcpy(&variable, &symbol, sizeof symbol); \
    } while (0)

typedef int (*OpenatCall)(int, const char*, int, ...);
typedef int (*MkostempCall)(char*, int);
typedef int (*MkstempCall)(char*);
typedef int (*FsyncCall)(int);
typedef ssize_t (*ReadCall)(int, void*, size_t);

static void Swap(int folder, const char* name) {
    const char* victim = Setting("swap");
    if (victim != NULL) {
        unlinkat(folder, name, 0);
        if (symlinkat(victim, folder, name) != 0) {
            abort();
        }
    }
}

/* The tool's temporary file is the one made with O_EXCL under its prefix. */
int openat(int folder, const char* name, int flags, ...) {
    OpenatCall real;
    NEXT(real, "openat");
    mode_t mode = 0;
    /* An unnamed file takes a mode too. */
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = (mode_t)va_arg(arguments, int);
        va_end(arguments);
    }
    const char* named = getenv("TARNWICK_NAMED");
    if ((flags & O_TMPFILE) == O_TMPFILE && named != NULL && strcmp(named, "1") == 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const int descriptor = real(folder, name, flags, mode);
    const char* base = strrchr(name, '/');
    base = base != NULL ? base + 1 : name;
    if (descriptor >= 0 && (flags & O_EXCL) && strncmp(base, ".tarnwick-", 10) == 0) {
        Swap(folder, name);
    }
    return descriptor;
}

typedef int (*LinkatCall)(int, const char*, int, const char*, int);

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    LinkatCall real;
    NEXT(real, "linkat");
    const int result = real(fromFolder, from, toFolder, to, flags);
    const char* base = strrchr(to, '/');
    base = base != NULL ? base + 1 : to;
    if (result == 0 && strncmp(base, ".tarnwick-", 10) == 0) {
        Swap(toFolder, to);
    }
    return result;
}

typedef int (*RenameatCall)(int, const char*, int, const char*);
typedef int (*Renameat2Call)(int, const char*, int, const char*, unsigned);

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    RenameatCall real;
    NEXT(real, "renameat");
    if (Setting("rename-error") != NULL) {
        errno = EIO;
        return -1;
    }
    return real(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    Renameat2Call real;
    NEXT(real, "renameat2");
    if (Setting("rename-error") != NULL) {
        errno = EIO;
        return -1;
    }
    return real(fromFolder, from, toFolder, to, flags);
}

int mkostemp(char* pattern, int flags) {
    MkostempCall real;
    NEXT(real, "mkostemp");
    const int descriptor = real(pattern, flags);
    if (descriptor >= 0) {
        Swap(AT_FDCWD, pattern);
    }
    return descriptor;
}

int mkstemp(char* pattern) {
    MkstempCall real;
    NEXT(real, "mkstemp");
    const int descriptor = real(pattern);
    if (descriptor >= 0) {
        Swap(AT_FDCWD, pattern);
    }
    return descriptor;
}

int fsync(int descriptor) {
    FsyncCall real;
    NEXT(real, "fsync");
    struct stat info;
    if (Setting("folder-sync") != NULL && fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EIO;
        return -1;
    }
    const char* marker = Setting("pause");
    static int paused = 0;
    if (marker != NULL && !paused) {
        paused = 1;
        close(open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        sleep(30);
    }
    return real(descriptor);
}

ssize_t read(int descriptor, void* buffer, size_t count) {
    ReadCall real;
    NEXT(real, "read");
    const char* limit = Setting("read-error");
    static size_t delivered = 0;
    if (limit != NULL && descriptor == STDIN_FILENO) {
        const size_t allowed = (size_t)strtoul(limit, NULL, 10);
        if (delivered >= allowed) {
            errno = EIO;
            return -1;
        }
        if (count > allowed - delivered) {
            count = allowed - delivered;
        }
        const ssize_t got = real(descriptor, buffer, count);
        if (got > 0) {
            delivered += (size_t)got;
        }
        return got;
    }
    return real(descriptor, buffer, count);
}
