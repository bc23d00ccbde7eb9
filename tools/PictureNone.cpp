// SPDX-License-Identifier: MIT
// Built without librsvg: the picture is SVG only, and a PNG is refused
// before anything is written.
#include "tools/PictureFormat.h"

namespace tarnwick::tool {

bool RendersPNG() { return false; }

std::optional<std::string> PreparePNG() { return "this tarnwick was built without librsvg"; }

std::optional<std::string> RenderPNG(const std::string&, std::string&) {
    return "this tarnwick was built without librsvg";
}

}  // namespace tarnwick::tool
