// SPDX-License-Identifier: MIT
#include "tools/OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "tools/Attributes.h"
#include "tools/Destination.h"
#include "tools/Messages.h"

namespace tarnwick::tool {

namespace {

// Times the target is looked at anew when it changes under the tool.
constexpr int maxAttempts = 3;
constexpr char temporaryPrefix[] = ".tarnwick-";

int CannotWrite(const char* what, const std::string& target, int systemCode) {
    Say(std::string("cannot ") + what + " '" + target + "': " + std::strerror(systemCode));
    return exitWriteFailed;
}

// The temporary name for the signal handler, which may use nothing but
// what is async-signal-safe: its folder's descriptor, a fixed name and a
// flag.
int temporaryFolder = -1;
char temporaryName[sizeof temporaryPrefix + 8];
volatile sig_atomic_t temporaryExists = 0;
const int terminatingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                  SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE};

void RemoveTemporaryAndDie(int signalNumber) {
    const int savedErrno = errno;
    if (temporaryExists) {
        unlinkat(temporaryFolder, temporaryName, 0);
    }
    errno = savedErrno;
    // The handler was reset to the default on entry, so the signal, raised
    // again, ends the process once this handler returns.
    raise(signalNumber);
}

// Keeps the handler out while the name and the flag change together.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signalNumber : terminatingSignals) {
            sigaddset(&held, signalNumber);
        }
        sigprocmask(SIG_BLOCK, &held, &previous);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous;
};

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// Said when `file` is one the run must leave alone; the exit status then.
int RefusedAsKept(const Output& output, const struct stat& file, const KeptApart& keptApart,
                  bool& refused) {
    const std::string* kept = keptApart.Find(file);
    refused = kept != nullptr;
    if (!refused) {
        return exitWritten;
    }
    return UsageError(output.what +
                      (output.target == "-" ? " on standard output" : " " + Quoted(output.target)) +
                      " would replace " + *kept);
}

// The file under a name nobody else has, beside the target: unnamed
// (O_TMPFILE) until it is complete where the file system allows, so that
// not even SIGKILL leaves it behind; used only through its descriptor.
class TemporaryFile {
public:
    explicit TemporaryFile(const Destination& place) : place(place) {}
    ~TemporaryFile() { Discard(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // `mode` before the umask and the folder's default ACL, as for any file
    // made there.
    bool Create(mode_t mode, int& systemCode) {
        const int unnamed = openat(place.folder.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (unnamed >= 0) {
            file.Reset(AboveStandardStreams(unnamed));
            systemCode = errno;
            return file.Get() >= 0;
        }
        // Kernels and file systems without unnamed files say so in several ways.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
            systemCode = errno;
            return false;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            SignalsHeld held;
            if (!PickName(systemCode)) {
                return false;
            }
            const int created = openat(place.folder.Get(), temporaryName,
                                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (created < 0) {
                if (errno == EEXIST) {
                    continue;
                }
                systemCode = errno;
                return false;
            }
            Named();
            file.Reset(AboveStandardStreams(created));
            systemCode = errno;
            return file.Get() >= 0;
        }
        systemCode = EEXIST;
        return false;
    }

    int Get() const { return file.Get(); }

    // Syncs and closes the file, then puts it under the place's name: over
    // the file there when `replacing`, and only where nothing is otherwise.
    // Fails with EEXIST when the temporary name no longer holds this file,
    // and with ENOTEMPTY when a file appeared under the new name meanwhile.
    bool Commit(bool replacing, int& systemCode) {
        struct stat written;
        if (fsync(file.Get()) != 0 || fstat(file.Get(), &written) != 0) {
            systemCode = errno;
            return false;
        }
        const int folder = place.folder.Get();
        const char* const name = place.name.c_str();
        if (!named) {
            if (!replacing) {
                // A link refuses to replace: the file appears whole or not at all.
                if (!Link(name)) {
                    systemCode = errno == EEXIST ? ENOTEMPTY : errno;
                    return false;
                }
                return Close(systemCode);
            }
            if (!LinkUnderTemporaryName(systemCode)) {
                return false;
            }
        }
        if (!Close(systemCode)) {
            return false;
        }
        SignalsHeld held;
        struct stat atName;
        if (fstatat(folder, temporaryName, &atName, AT_SYMLINK_NOFOLLOW) != 0 ||
            !SameFile(atName, written)) {
            // Not ours any more: leave the name alone.
            temporaryExists = 0;
            systemCode = EEXIST;
            return false;
        }
        int renamed = replacing ? renameat(folder, temporaryName, folder, name)
                                : renameat2(folder, temporaryName, folder, name, RENAME_NOREPLACE);
        if (renamed != 0 && !replacing && errno == EINVAL) {
            // The file system cannot refuse to replace; ask first instead.
            struct stat existing;
            if (fstatat(folder, name, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
                errno = EEXIST;
            } else {
                renamed = renameat(folder, temporaryName, folder, name);
            }
        }
        if (renamed != 0) {
            systemCode = errno == EEXIST ? ENOTEMPTY : errno;
            return false;
        }
        temporaryExists = 0;
        return true;
    }

    void Discard() {
        file.Reset();
        SignalsHeld held;
        if (named && temporaryExists) {
            unlinkat(place.folder.Get(), temporaryName, 0);
            temporaryExists = 0;
        }
    }

private:
    // A fresh random name; the caller holds the signals.
    static bool PickName(int& systemCode) {
        constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        unsigned char random[sizeof temporaryName - sizeof temporaryPrefix];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            systemCode = errno;
            return false;
        }
        std::memcpy(temporaryName, temporaryPrefix, sizeof temporaryPrefix - 1);
        for (size_t i = 0; i < sizeof random; ++i) {
            temporaryName[sizeof temporaryPrefix - 1 + i] =
                letters[random[i] % (sizeof letters - 1)];
        }
        temporaryName[sizeof temporaryName - 1] = '\0';
        return true;
    }

    void Named() {
        named = true;
        temporaryFolder = place.folder.Get();
        temporaryExists = 1;
    }

    // Gives the unnamed file `linkName` in the place's folder: by its
    // descriptor where the runner may, else through /proc.
    bool Link(const char* linkName) {
        if (linkat(file.Get(), "", place.folder.Get(), linkName, AT_EMPTY_PATH) == 0) {
            return true;
        }
        if (errno != ENOENT && errno != EPERM) {
            return false;
        }
        char self[32];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.Get());
        return linkat(AT_FDCWD, self, place.folder.Get(), linkName, AT_SYMLINK_FOLLOW) == 0;
    }

    bool LinkUnderTemporaryName(int& systemCode) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            SignalsHeld held;
            if (!PickName(systemCode)) {
                return false;
            }
            if (Link(temporaryName)) {
                Named();
                return true;
            }
            if (errno != EEXIST) {
                systemCode = errno;
                return false;
            }
        }
        systemCode = EEXIST;
        return false;
    }

    bool Close(int& systemCode) {
        if (close(file.Release()) != 0) {
            systemCode = errno;
            return false;
        }
        return true;
    }

    const Destination& place;
    Descriptor file;
    bool named = false;
};

// The old file's owner, group, mode and attributes onto the new one. Owner
// and group only as far as the runner may set them; `note` then says so,
// for once the file is in place.
bool MakeLike(int newFile, const struct stat& old, int oldFile, const std::string& target,
              std::string& note) {
    if (fchown(newFile, old.st_uid, old.st_gid) != 0) {
        const bool groupKept = fchown(newFile, static_cast<uid_t>(-1), old.st_gid) == 0;
        if (old.st_uid != geteuid()) {
            note = Quoted(target) + " now belongs to you: its owner could not be kept";
        } else if (!groupKept) {
            note = Quoted(target) + " now has your group: its group could not be kept";
        }
    }
    // After the owner, which may clear them. Set-user-ID and set-group-ID
    // go, as any write of the file would clear them.
    if (fchmod(newFile, old.st_mode & 01777) != 0) {
        CannotWrite("keep the mode of", target, errno);
        return false;
    }
    // An ACL the folder's default gave the new file is not the old one's.
    if (fremovexattr(newFile, "system.posix_acl_access") != 0 && errno != ENODATA &&
        errno != ENOTSUP) {
        CannotWrite("keep the ACL of", target, errno);
        return false;
    }
    if (oldFile < 0) {
        if (attributesKept) {
            Say(Quoted(target) +
                " cannot be read, so its ACL and extended attributes are not kept");
        }
        return true;
    }
    std::string failure;
    if (!CopyAttributes(oldFile, newFile, failure)) {
        Say("cannot keep the attributes of " + Quoted(target) + ": " + failure);
        return false;
    }
    return true;
}

// A crash soon after the rename could otherwise lose the new name. The
// folder was opened for its path only; a sync needs it readable, which a
// drop box (write and search only) is not: then -v says so.
bool SyncFolder(const Output& output, const Destination& place, int& systemCode) {
    const int opened = openat(place.folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) {
        if (output.verbose) {
            Say(Quoted(output.target) + " is written, but its folder " + Quoted(place.folderName) +
                " cannot be read to be synced, so a crash may lose it: " + std::strerror(errno));
        }
        return true;
    }
    Descriptor folder(AboveStandardStreams(opened));
    // EINVAL: the file system has no way to sync a folder; nothing to do.
    if (folder.Get() >= 0 && (fsync(folder.Get()) == 0 || errno == EINVAL)) {
        return true;
    }
    systemCode = errno;
    return false;
}

enum class Outcome { Done, Changed };

// A device or a FIFO, found in `place`: opened write-only without following
// a link, as any tool does, so that a FIFO waits for its reader instead of
// swallowing the file.
Outcome WriteInPlace(const Output& output, const Destination& place, const WriteToDescriptor& write,
                     KeptApart& keptApart, int& exitStatus) {
    const std::string& target = output.target;
    bool refused = false;
    exitStatus = RefusedAsKept(output, place.info, keptApart, refused);
    if (refused) {
        return Outcome::Done;
    }
    if (S_ISFIFO(place.info.st_mode) && !MayUseInSharedFolder(place.folderInfo, place.info)) {
        exitStatus = CannotWrite("write", target, EACCES);
        return Outcome::Done;
    }
    int opened;
    do {
        opened = openat(place.folder.Get(), place.name.c_str(),
                        O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) {
        if (errno == ELOOP || errno == ENOENT) {
            return Outcome::Changed;
        }
        exitStatus = CannotWrite("open", target, errno);
        return Outcome::Done;
    }
    Descriptor file(AboveStandardStreams(opened));
    struct stat info;
    if (file.Get() < 0 || fstat(file.Get(), &info) != 0) {
        exitStatus = CannotWrite("open", target, errno);
        return Outcome::Done;
    }
    if (!SameFile(info, place.info)) {
        return Outcome::Changed;
    }
    if (isatty(file.Get())) {
        Say("cannot write " + Quoted(target) + ": it is a terminal, which shows no MIDI file");
        exitStatus = exitUsage;
        return Outcome::Done;
    }
    const StreamStatus status = write(file.Get());
    if (!status.Ok()) {
        exitStatus = CannotWrite("write", target, status.systemCode);
        return Outcome::Done;
    }
    if (close(file.Release()) != 0) {
        exitStatus = CannotWrite("write", target, errno);
        return Outcome::Done;
    }
    keptApart.Add(info, output.what + " " + Quoted(target));
    exitStatus = exitWritten;
    return Outcome::Done;
}

// A descriptor the runner handed over: written from where it stands (or
// appended to, if it was opened so), never replaced.
int WriteThrough(const Output& output, const Destination& place, const WriteToDescriptor& write,
                 KeptApart& keptApart) {
    const bool standardOutput = output.target == "-";
    const std::string shown = standardOutput ? "standard output" : Quoted(output.target);
    if (isatty(place.descriptor)) {
        if (standardOutput) {
            return UsageError(
                "standard output is a terminal; a MIDI file is written to a file, a pipe or a "
                "player (-o FILE, or -o - | timidity -)");
        }
        Say("cannot write " + shown + ": it is a terminal, which shows no MIDI file");
        return exitUsage;
    }
    bool refused = false;
    const int exitStatus = RefusedAsKept(output, place.info, keptApart, refused);
    if (refused) {
        return exitStatus;
    }
    const StreamStatus status = write(place.descriptor);
    if (!status.Ok()) {
        Say("cannot write to " + shown + ": " + std::strerror(status.systemCode));
        return exitWriteFailed;
    }
    keptApart.Add(place.info, output.what + (standardOutput ? " on standard output" : " " + shown));
    return exitWritten;
}

// A new or regular file: written beside it and put in its place only when
// complete, so that a failure leaves any earlier file as it was and nothing
// half-written behind.
// Why the regular file at `place` may not be replaced, or 0: another user's
// file in a shared folder is theirs to replace, and renaming over a file we
// may not write would replace it all the same, where a read-only file should
// stay read-only.
int ReplaceRefusal(const Destination& place) {
    if (!MayUseInSharedFolder(place.folderInfo, place.info)) {
        return EACCES;
    }
    if (faccessat(place.folder.Get(), place.name.c_str(), W_OK, AT_EACCESS) != 0) {
        return errno;
    }
    return 0;
}

Outcome WriteReplacing(const Output& output, const Destination& place,
                       const WriteToDescriptor& write, KeptApart& keptApart, int& exitStatus) {
    const std::string& target = output.target;
    const int folder = place.folder.Get();
    const char* const name = place.name.c_str();
    const bool replacing = place.kind == Destination::Kind::Existing;
    struct stat old = {};
    Descriptor oldFile;
    if (replacing) {
        bool refused = false;
        exitStatus = RefusedAsKept(output, place.info, keptApart, refused);
        if (refused) {
            return Outcome::Done;
        }
        if (const int refusal = ReplaceRefusal(place)) {
            exitStatus = CannotWrite("write", target, refusal);
            return Outcome::Done;
        }
        const int opened =
            openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (opened >= 0) {
            oldFile.Reset(AboveStandardStreams(opened));
            if (oldFile.Get() < 0 || fstat(oldFile.Get(), &old) != 0) {
                exitStatus = CannotWrite("write", target, errno);
                return Outcome::Done;
            }
            if (!S_ISREG(old.st_mode) || !SameFile(old, place.info)) {
                return Outcome::Changed;
            }
        } else if (errno == EACCES) {
            // A file the user may write but not read: its attributes stay
            // unread, the rest is known.
            old = place.info;
        } else if (errno == ELOOP || errno == ENOENT) {
            return Outcome::Changed;
        } else {
            exitStatus = CannotWrite("write", target, errno);
            return Outcome::Done;
        }
        if (old.st_nlink > 1) {
            Say(Quoted(target) + " has other hard links; they keep the earlier file");
        }
    }

    TemporaryFile temporary(place);
    int systemCode = 0;
    // Private while it is written when it replaces a file of its own mode.
    if (!temporary.Create(replacing ? 0600 : 0666, systemCode)) {
        Say("cannot create " + Quoted(target) + " (a new file in " + Quoted(place.folderName) +
            "): " + std::strerror(systemCode));
        exitStatus = exitWriteFailed;
        return Outcome::Done;
    }
    const StreamStatus status = write(temporary.Get());
    if (!status.Ok()) {
        exitStatus = CannotWrite("write", target, status.systemCode);
        return Outcome::Done;
    }
    std::string ownerNote;
    if (replacing && !MakeLike(temporary.Get(), old, oldFile.Get(), target, ownerNote)) {
        exitStatus = exitWriteFailed;
        return Outcome::Done;
    }
    // What the name holds now, just before it is replaced: never a file the
    // run must leave alone, and a new name still free.
    struct stat atName;
    if (fstatat(folder, name, &atName, AT_SYMLINK_NOFOLLOW) == 0) {
        bool refused = false;
        exitStatus = RefusedAsKept(output, atName, keptApart, refused);
        if (refused) {
            return Outcome::Done;
        }
        if (!replacing || !S_ISREG(atName.st_mode)) {
            return Outcome::Changed;
        }
    }
    struct stat written;
    if (fstat(temporary.Get(), &written) != 0) {
        exitStatus = CannotWrite("write", target, errno);
        return Outcome::Done;
    }
    if (!temporary.Commit(replacing, systemCode)) {
        if (systemCode == EEXIST) {
            Say("cannot replace " + Quoted(target) +
                ": its temporary file was swapped for another while it was written");
        } else if (systemCode == ENOTEMPTY) {
            // Another run made it meanwhile: replace it as any existing file.
            return Outcome::Changed;
        } else {
            CannotWrite("replace", target, systemCode);
        }
        exitStatus = exitWriteFailed;
        return Outcome::Done;
    }
    if (!ownerNote.empty()) {
        Say(ownerNote);
    }
    keptApart.Add(written, output.what + " " + Quoted(target));
    if (!SyncFolder(output, place, systemCode)) {
        Say(Quoted(target) +
            " is written, but its folder could not be synced, so a crash may lose it: " +
            std::strerror(systemCode));
        exitStatus = exitWriteFailed;
        return Outcome::Done;
    }
    exitStatus = exitWritten;
    return Outcome::Done;
}

// The identity two destinations are compared by: the file, or the folder
// and the name a new one would have.
bool SameIdentity(const Destination& a, const Destination& b) {
    const bool aMissing = a.kind == Destination::Kind::Missing;
    const bool bMissing = b.kind == Destination::Kind::Missing;
    if (aMissing || bMissing) {
        return aMissing && bMissing && SameFile(a.folderInfo, b.folderInfo) && a.name == b.name;
    }
    return SameFile(a.info, b.info) && !S_ISCHR(a.info.st_mode);
}

}  // namespace

void KeptApart::Add(const struct stat& file, std::string what) {
    files.emplace_back(file, std::move(what));
}

const std::string* KeptApart::Find(const struct stat& file) const {
    if (S_ISCHR(file.st_mode)) {
        return nullptr;
    }
    for (const auto& [kept, what] : files) {
        if (SameFile(kept, file)) {
            return &what;
        }
    }
    return nullptr;
}

void RemoveTemporaryFileOnSignals() {
    struct sigaction action = {};
    action.sa_handler = RemoveTemporaryAndDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : terminatingSignals) {
        struct sigaction previous;
        // A signal the caller chose to ignore stays ignored (nohup).
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            sigaction(signalNumber, &action, nullptr);
        }
    }
    // A file size limit then fails the write (EFBIG) instead of killing the
    // tool with its temporary file in place.
    signal(SIGXFSZ, SIG_IGN);
}

int WriteOutputFile(const Output& output, const WriteToDescriptor& write, KeptApart& keptApart) {
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        Destination place;
        int systemCode = 0;
        if (!Resolve(output.target, place, systemCode)) {
            if (output.target == "-") {
                Say("cannot write to standard output: " + std::string(std::strerror(systemCode)));
                return exitWriteFailed;
            }
            // Only a name that could not be made is one that could not be created.
            const bool making = systemCode == ENOENT || systemCode == ENAMETOOLONG;
            return CannotWrite(making ? "create" : "write", output.target, systemCode);
        }
        if (place.kind == Destination::Kind::Descriptor) {
            return WriteThrough(output, place, write, keptApart);
        }
        int exitStatus = exitWriteFailed;
        const bool inPlace =
            place.kind == Destination::Kind::Existing && !S_ISREG(place.info.st_mode);
        const Outcome outcome = inPlace
                                    ? WriteInPlace(output, place, write, keptApart, exitStatus)
                                    : WriteReplacing(output, place, write, keptApart, exitStatus);
        if (outcome == Outcome::Done) {
            return exitStatus;
        }
    }
    Say("cannot write " + Quoted(output.target) + ": it kept changing while it was written");
    return exitWriteFailed;
}

std::optional<int> CheckOutputFile(const Output& output) {
    Destination place;
    int systemCode = 0;
    if (!Resolve(output.target, place, systemCode)) {
        const bool making = systemCode == ENOENT || systemCode == ENAMETOOLONG;
        return CannotWrite(making ? "create" : "write", output.target, systemCode);
    }
    switch (place.kind) {
    case Destination::Kind::Descriptor:
        return std::nullopt;
    case Destination::Kind::Existing:
        if (S_ISDIR(place.info.st_mode)) {
            return CannotWrite("write", output.target, EISDIR);
        }
        if (S_ISREG(place.info.st_mode)) {
            if (const int refusal = ReplaceRefusal(place)) {
                return CannotWrite("write", output.target, refusal);
            }
        }
        return std::nullopt;
    case Destination::Kind::Missing:
        // A new file is made in the folder, which must let us.
        if (faccessat(place.folder.Get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
            return CannotWrite("create", output.target, errno);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

const std::string* KeptAt(const std::string& target, const KeptApart& keptApart) {
    Destination place;
    int systemCode = 0;
    if (!Resolve(target, place, systemCode) || place.kind == Destination::Kind::Missing) {
        return nullptr;
    }
    return keptApart.Find(place.info);
}

bool SameDestination(const std::string& a, const std::string& b) {
    Destination first;
    Destination second;
    int systemCode = 0;
    return Resolve(a, first, systemCode) && Resolve(b, second, systemCode) &&
           SameIdentity(first, second);
}

}  // namespace tarnwick::tool
