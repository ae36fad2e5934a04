// The module plotpng.so: rendering with librsvg onto a cairo image surface.
#include "hostsim/plot/png_render.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Renders an SVG document onto an image surface and sends it out as PNG through the caller's write
// function. The deleters here release the library objects on every return path. Failures come back
// as a result code, with a reason in the caller's buffer when rendering or encoding failed.
struct HandleFree {
    void operator()(RsvgHandle *h) const { g_object_unref(h); }
};
struct SurfaceFree {
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
    void operator()(cairo_t *c) const { cairo_destroy(c); }
};

// Takes over the error and frees it after copying its text, which is preferred to the fixed
// reason; snprintf cuts a long text to fit.
int notRendered(char *message, std::size_t size, const char *reason, GError *error = nullptr) {
    if (size > 0) std::snprintf(message, size, "%s", error && error->message ? error->message : reason);
    g_clear_error(&error);
    return kPngNotRendered;
}

// Remembers that the caller's function failed, which cairo's status alone does not tell apart from
// its own errors.
struct Sink {
    PngWriteFn *write;
    void *closure;
    bool failed = false;
};

cairo_status_t writeChunk(void *closure, const unsigned char *data, unsigned int length) {
    Sink &sink = *static_cast<Sink *>(closure);
    if (sink.write(sink.closure, data, length) != 0) sink.failed = true;
    return sink.failed ? CAIRO_STATUS_WRITE_ERROR : CAIRO_STATUS_SUCCESS;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int plotRenderPng(const char *svg, size_t size, PngWriteFn *write,
                                                                    void *closure, char *message, size_t messageSize) {
    GError *error = nullptr;
    std::unique_ptr<RsvgHandle, HandleFree> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8 *>(svg), size, &error));
    if (!handle) return notRendered(message, messageSize, "the document was refused", error);
    gdouble width = 0, height = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height) || width < 1 || height < 1)
        return notRendered(message, messageSize, "the document has no size in pixels");

    // Rounded up so that a fraction of a pixel is not cut off: a width of 640.2 gives 641 columns.
    std::unique_ptr<cairo_surface_t, SurfaceFree> surface(cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))));
    // cairo returns an error surface rather than null, so the status has to be asked.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return notRendered(message, messageSize, cairo_status_to_string(cairo_surface_status(surface.get())));
    {
        // The inner scope destroys the context before the surface is written out.
        std::unique_ptr<cairo_t, ContextFree> context(cairo_create(surface.get()));
        const RsvgRectangle viewport{0, 0, width, height};
        if (!rsvg_handle_render_document(handle.get(), context.get(), &viewport, &error))
            return notRendered(message, messageSize, "rendering failed", error);
    }
    Sink sink{write, closure};
    const cairo_status_t written = cairo_surface_write_to_png_stream(surface.get(), writeChunk, &sink);
    // Tested before cairo's status, since a failed sink also makes that status an error and would
    // be taken for a rendering failure.
    if (sink.failed) return kPngNotWritten;
    if (written != CAIRO_STATUS_SUCCESS) return notRendered(message, messageSize, cairo_status_to_string(written));
    return kPngRendered;
}
