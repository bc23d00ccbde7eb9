// SPDX-License-Identifier: MIT
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tools/Attributes.h"
#include "tools/SharedLibrary.h"

namespace tarnwick::tool {

const bool attributesKept = true;

namespace {

// libattr's calls, found when a file with extended attributes is replaced:
// linked, the library would be loaded and relocated at every start.
struct LibattrCalls {
    decltype(&::attr_copy_fd) attr_copy_fd = nullptr;
    decltype(&::attr_copy_action) attr_copy_action = nullptr;
};
LibattrCalls libattr;

std::optional<std::string> LoadLibattr() {
    return LoadLibrary(TARNWICK_ATTR_SONAME,
                       {Wanted("attr_copy_fd", libattr.attr_copy_fd),
                        Wanted("attr_copy_action", libattr.attr_copy_action)});
}

struct Context {
    error_context base;  // first, so that libattr's pointer is ours too
    std::string* failure;
};

void Collect(error_context* context, const char* format, ...) {
    const int systemCode = errno;
    std::string& failure = *reinterpret_cast<Context*>(context)->failure;
    if (!failure.empty()) {
        return;
    }
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    failure = std::string(message) + ": " + std::strerror(systemCode);
}

// ACLs are attributes of the "permissions" kind, which attr_copy_fd leaves
// to a separate ACL copy by default; the replacement must keep them too.
// File capabilities go, as any write of the file would clear them.
int KeepAllButSkipped(const char* name, error_context* context) {
    return libattr.attr_copy_action(name, context) != ATTR_ACTION_SKIP &&
           std::strcmp(name, "security.capability") != 0;
}

}  // namespace

bool CopyAttributes(int from, int to, std::string& failure) {
    failure.clear();
    // Most files have none, and then there is nothing for libattr to copy.
    if (flistxattr(from, nullptr, 0) == 0) {
        return true;
    }
    if (const std::optional<std::string> missing = LoadLibattr()) {
        failure = *missing;
        return false;
    }
    Context context{{Collect, nullptr, nullptr}, &failure};
    const int result = libattr.attr_copy_fd("the old file", from, "the new file", to,
                                            KeepAllButSkipped, &context.base);
    if (result != 0 && failure.empty()) {
        failure = std::strerror(errno);
    }
    return result == 0;
}

}  // namespace tarnwick::tool
