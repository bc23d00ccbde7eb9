// SPDX-License-Identifier: MIT
// The picture's kind, by the ending of its name: SVG as drawn, or PNG
// rendered from the SVG through librsvg where the tool was built with it.
#pragma once

#include <optional>
#include <string>

namespace tarnwick::tool {

enum class PictureFormat { SVG, PNG, Unknown };

// SVG for a name ending in .svg, for "-" (standard output) and for a name
// with no ending that leads to something other than a regular file (a
// device, a FIFO, /dev/stdout), so that a picture still goes down a pipe;
// PNG for .png; any case. Unknown for anything else.
PictureFormat PictureFormatOf(const std::string& name);

// Whether this tool was built with librsvg.
bool RendersPNG();

// Loads what RenderPNG needs, which the tool is not linked with; the words of
// why it cannot be.
std::optional<std::string> PreparePNG();

// `svg` as a PNG image of its own size, into `png`, once PreparePNG has
// succeeded; the words of why not when it cannot be.
std::optional<std::string> RenderPNG(const std::string& svg, std::string& png);

}  // namespace tarnwick::tool
