// SPDX-License-Identifier: MIT
#include "tools/PictureFormat.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace tarnwick::tool {

// Chooses a picture's format from its name alone, asking the file system only when the last path
// component has no dot.
PictureFormat PictureFormatOf(const std::string& name) {
    if (name == "-") {
        return PictureFormat::SVG;
    }
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // In "out.d/pic" the last dot belongs to the directory, so the name has no ending.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        struct stat info;
        // A name that does not exist yet fails stat and is Unknown.
        return stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode) ? PictureFormat::SVG
                                                                        : PictureFormat::Unknown;
    }
    std::string ending = name.substr(dot + 1);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ending == "svg"   ? PictureFormat::SVG
           : ending == "png" ? PictureFormat::PNG
                             : PictureFormat::Unknown;
}

}  // namespace tarnwick::tool
