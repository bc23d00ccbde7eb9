// SPDX-License-Identifier: MIT
// The picture as PNG, rendered by librsvg onto a cairo image at the SVG's
// own size and encoded by cairo in memory, so that it is written as safely
// as every other file of the tool.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>

#include "tools/PictureFormat.h"
#include "tools/SharedLibrary.h"

namespace tarnwick::tool {

namespace {

// librsvg's calls and those of cairo, GObject and GLib that it brings, found
// when a PNG picture is asked for: the tool is not linked with them.
#define TARNWICK_RSVG_CALLS(X)                  \
    X(rsvg_handle_new_from_data)                \
    X(rsvg_handle_get_intrinsic_size_in_pixels) \
    X(rsvg_handle_render_document)              \
    X(g_object_unref)                           \
    X(g_error_free)                             \
    X(cairo_image_surface_create)               \
    X(cairo_create)                             \
    X(cairo_destroy)                            \
    X(cairo_surface_write_to_png_stream)        \
    X(cairo_status_to_string)                   \
    X(cairo_surface_destroy)

struct RsvgCalls {
#define TARNWICK_POINTER(name) decltype(&::name) name = nullptr;
    TARNWICK_RSVG_CALLS(TARNWICK_POINTER)
#undef TARNWICK_POINTER
};
RsvgCalls rsvg;

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::string Taken(GError* error) {
    std::string words = error != nullptr ? error->message : "librsvg failed";
    if (error != nullptr) {
        rsvg.g_error_free(error);
    }
    return words;
}

}  // namespace

bool RendersPNG() { return true; }

std::optional<std::string> PreparePNG() {
#define TARNWICK_WANTED(name) Wanted(#name, rsvg.name),
    return LoadLibrary(TARNWICK_RSVG_SONAME, {TARNWICK_RSVG_CALLS(TARNWICK_WANTED)});
#undef TARNWICK_WANTED
}

std::optional<std::string> RenderPNG(const std::string& svg, std::string& png) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg.rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()),
                                                        svg.size(), &error);
    if (handle == nullptr) {
        return Taken(error);
    }
    gdouble width = 0;
    gdouble height = 0;
    if (!rsvg.rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
        rsvg.g_object_unref(handle);
        return "the picture has no size";
    }
    cairo_surface_t* surface =
        rsvg.cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width)),
                                        static_cast<int>(std::ceil(height)));
    cairo_t* cairo = rsvg.cairo_create(surface);
    const RsvgRectangle viewport = {0, 0, width, height};
    const bool drawn = rsvg.rsvg_handle_render_document(handle, cairo, &viewport, &error);
    rsvg.cairo_destroy(cairo);
    rsvg.g_object_unref(handle);
    std::optional<std::string> failed;
    if (!drawn) {
        failed = Taken(error);
    } else if (const cairo_status_t status =
                   rsvg.cairo_surface_write_to_png_stream(surface, AppendBytes, &png);
               status != CAIRO_STATUS_SUCCESS) {
        failed = rsvg.cairo_status_to_string(status);
    }
    rsvg.cairo_surface_destroy(surface);
    return failed;
}

}  // namespace tarnwick::tool
