// SPDX-License-Identifier: MIT
#include "tools/SharedLibrary.h"

#include <dlfcn.h>

namespace tarnwick::tool {

// Opens a library at run time and fills the caller's function pointers through each entry's own
// typed store, stopping at the first required one it lacks.
std::optional<std::string> LoadLibrary(const char* soname,
                                       std::initializer_list<WantedFunction> functions) {
    // Once loaded, a second dlopen only counts a reference.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        return std::string(soname) + " cannot be loaded" + (why != nullptr ? ": " : "") +
               (why != nullptr ? why : "");
    }
    for (const WantedFunction& function : functions) {
        void* found = dlsym(library, function.name);
        if (found == nullptr && function.required) {
            return std::string(soname) + " has no " + function.name;
        }
        // An optional function that was not found stores null here, so its caller must test the
        // pointer before calling.
        function.store(function.slot, found);
    }
    return std::nullopt;
}

}  // namespace tarnwick::tool
