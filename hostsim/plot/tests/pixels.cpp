// Rendering through librsvg and cairo, as the PNG writer does, into plain pixels.
#include "hostsim/plot/tests/pixels.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace plottest {

namespace {

// The surface's pixels, composed over white (the plot paints its own background,
// so this matters only for a transparent document).
Image pixelsOf(cairo_surface_t *surface) {
    // Cairo may still hold back drawing, so the surface must be flushed before its memory is read
    // directly.
    cairo_surface_flush(surface);
    Image image;
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    // A row's length in bytes, which may include padding, so rows are found by bytes and only then
    // indexed as 32-bit pixels.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const auto *p = reinterpret_cast<const std::uint32_t *>(data + y * stride) + x;
            const std::uint32_t argb = *p, alpha = argb >> 24;
            std::uint32_t rgb = 0;
            for (int shift : {16, 8, 0}) {
                // Premultiplied: the colour plus white for what is transparent.
                const std::uint32_t c = ((argb >> shift) & 0xFF) + (255 - alpha);
                // The cap keeps a rounding excess from carrying into the next channel. At alpha
                // 128 a premultiplied 128 gives 128 + 127 = 255, full brightness.
                rgb |= std::min<std::uint32_t>(c, 255) << shift;
            }
            image.rgb.push_back(rgb);
        }
    return image;
}

// The blank before the name keeps "x" from matching the end of a longer attribute name. The 3
// skips the blank, the equals sign and the opening quote; strtod then stops at the closing quote.
double numberAfter(const std::string &text, std::size_t from, const std::string &name) {
    const std::size_t at = text.find(" " + name + "=\"", from);
    if (at == std::string::npos) throw std::runtime_error("no " + name + " in the plot area's rectangle");
    return std::strtod(text.c_str() + at + name.size() + 3, nullptr);
}

}  // namespace

Image renderSvg(const std::string &svg) {
    GError *error = nullptr;
    RsvgHandle *handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8 *>(svg.data()), svg.size(), &error);
    if (!handle) {
        const std::string reason = error ? error->message : "refused";
        g_clear_error(&error);
        throw std::runtime_error("librsvg: " + reason);
    }
    gdouble width = 0, height = 0;
    rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height);
    // Rounded up so that a fractional last row or column still gets pixels: a height of 300.5
    // gives 301 rows.
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width)),
                                                          static_cast<int>(std::ceil(height)));
    cairo_t *context = cairo_create(surface);
    // The viewport is the document's own size, so for svgPlot's pages, whose viewBox equals their
    // size, one SVG unit is one pixel and plotAreas' boxes fit the image.
    const RsvgRectangle viewport{0, 0, width, height};
    const bool drawn = rsvg_handle_render_document(handle, context, &viewport, &error);
    cairo_destroy(context);
    g_object_unref(handle);
    // Copied out before the surface is destroyed, and before drawn is tested, so both outcomes
    // share one cleanup.
    Image image = pixelsOf(surface);
    cairo_surface_destroy(surface);
    if (!drawn) {
        const std::string reason = error ? error->message : "rendering failed";
        g_clear_error(&error);
        throw std::runtime_error("librsvg: " + reason);
    }
    return image;
}

Image readPng(const std::string &path) {
    cairo_surface_t *surface = cairo_image_surface_create_from_png(path.c_str());
    // On failure cairo returns a surface carrying the error, not null, and that one has to be
    // destroyed too.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        const std::string reason = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        throw std::runtime_error(path + ": " + reason);
    }
    Image image = pixelsOf(surface);
    cairo_surface_destroy(surface);
    return image;
}

// Finds the areas by the clip paths that writePanel emits, in panel order. Edges round inward and
// then shrink by inset: x 61 and width 871 with inset 2 give left 63 and right 930, right and
// bottom being exclusive.
std::vector<Box> plotAreas(const std::string &svg, int inset) {
    std::vector<Box> areas;
    for (std::size_t at = svg.find("<clipPath id=\"plot-area-"); at != std::string::npos;
         at = svg.find("<clipPath id=\"plot-area-", at + 1)) {
        const std::size_t rect = svg.find("<rect ", at);
        const double x = numberAfter(svg, rect, "x"), y = numberAfter(svg, rect, "y");
        const double w = numberAfter(svg, rect, "width"), h = numberAfter(svg, rect, "height");
        areas.push_back({static_cast<int>(std::ceil(x)) + inset, static_cast<int>(std::ceil(y)) + inset,
                         static_cast<int>(std::floor(x + w)) - inset, static_cast<int>(std::floor(y + h)) - inset});
    }
    return areas;
}

int count(const Image &image, const Box &box, std::uint32_t colour, double coverage) {
    // Each channel of colour c at coverage a over white is 255 - a (255 - c): a is
    // fitted by least squares, and a pixel that the fit leaves far off is a mix.
    constexpr double kMostOff = 24;
    double ink[3], inkSquared = 0;
    for (int k = 0; k < 3; ++k) {
        // Ink is the distance from white per channel: 0x0072B2 gives 255, 141, 77. White has none,
        // so a becomes NaN and no pixel counts.
        ink[k] = 255.0 - static_cast<double>((colour >> (16 - 8 * k)) & 0xFF);
        inkSquared += ink[k] * ink[k];
    }
    int n = 0;
    for (int y = std::max(box.top, 0); y < std::min(box.bottom, image.height); ++y)
        for (int x = std::max(box.left, 0); x < std::min(box.right, image.width); ++x) {
            const std::uint32_t p = image.at(x, y);
            double shade[3], fit = 0;
            for (int k = 0; k < 3; ++k) {
                shade[k] = 255.0 - static_cast<double>((p >> (16 - 8 * k)) & 0xFF);
                fit += shade[k] * ink[k];
            }
            const double a = fit / inkSquared;
            if (a < coverage) continue;
            bool near = true;
            // For 0x0072B2, pixel 0x80B9D9 fits at about 0.50 with hardly any remainder, while
            // grey 0x808080 fits at 0.66 but misses red by about 42 and is rejected.
            for (int k = 0; k < 3; ++k) near = near && std::fabs(shade[k] - a * ink[k]) <= kMostOff;
            n += near;
        }
    return n;
}

}  // namespace plottest
