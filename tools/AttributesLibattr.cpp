// SPDX-License-Identifier: MIT
#include <attr/error_context.h>
#include <attr/libattr.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tools/Attributes.h"

namespace tarnwick::tool {

const bool attributesKept = true;

namespace {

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
    return attr_copy_action(name, context) != ATTR_ACTION_SKIP &&
           std::strcmp(name, "security.capability") != 0;
}

}  // namespace

bool CopyAttributes(int from, int to, std::string& failure) {
    failure.clear();
    Context context{{Collect, nullptr, nullptr}, &failure};
    const int result = attr_copy_fd("the old file", from, "the new file", to, KeepAllButSkipped,
                                    &context.base);
    if (result != 0 && failure.empty()) {
        failure = std::strerror(errno);
    }
    return result == 0;
}

}  // namespace tarnwick::tool
