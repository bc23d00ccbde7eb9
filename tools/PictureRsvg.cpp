// SPDX-License-Identifier: MIT
// The picture as PNG, rendered by librsvg onto a cairo image at the SVG's
// own size and encoded by cairo in memory, so that it is written as safely
// as every other file of the tool.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>

#include "tools/PictureFormat.h"

namespace tarnwick::tool {

namespace {

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::string Taken(GError* error) {
    std::string words = error != nullptr ? error->message : "librsvg failed";
    if (error != nullptr) {
        g_error_free(error);
    }
    return words;
}

}  // namespace

bool RendersPNG() { return true; }

std::optional<std::string> RenderPNG(const std::string& svg, std::string& png) {
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (handle == nullptr) {
        return Taken(error);
    }
    gdouble width = 0;
    gdouble height = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
        g_object_unref(handle);
        return "the picture has no size";
    }
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width)),
                                   static_cast<int>(std::ceil(height)));
    cairo_t* cairo = cairo_create(surface);
    const RsvgRectangle viewport = {0, 0, width, height};
    const bool drawn = rsvg_handle_render_document(handle, cairo, &viewport, &error);
    cairo_destroy(cairo);
    g_object_unref(handle);
    std::optional<std::string> failed;
    if (!drawn) {
        failed = Taken(error);
    } else if (const cairo_status_t status =
                   cairo_surface_write_to_png_stream(surface, AppendBytes, &png);
               status != CAIRO_STATUS_SUCCESS) {
        failed = cairo_status_to_string(status);
    }
    cairo_surface_destroy(surface);
    return failed;
}

}  // namespace tarnwick::tool
