// What a plot looks like, for tests: an SVG document rendered by librsvg (or a PNG
// file read back) into pixels, and where the plot's panels are on it, so that a test
// can tell which traces a person sees, and where.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plottest {

// The series colours of the plot's palette, in order.
inline constexpr std::uint32_t kSeriesColours[] = {0x0072B2, 0xD55E00, 0x009E73, 0xCC79A7, 0xE69F00, 0x56B4E9, 0x000000};

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB per pixel, row by row, over white
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

// A rectangle of whole pixels: x in [left, right), y in [top, bottom).
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The document rendered at its own size; throws std::runtime_error when librsvg
// refuses it.
Image renderSvg(const std::string &svg);
// A PNG file's pixels; throws std::runtime_error when it is no PNG.
Image readPng(const std::string &path);

// The plot areas of the document's panels, in order: the rectangles their traces
// are clipped to, shrunk by inset pixels on each side (to leave the frame out).
std::vector<Box> plotAreas(const std::string &svg, int inset = 2);

// Pixels in box that show colour over the white background, covering at least
// `coverage` of the pixel (a line's edge is a lighter shade of its colour: that is
// its colour too, where a mix with another colour is not).
int count(const Image &image, const Box &box, std::uint32_t colour, double coverage = 0.5);

}  // namespace plottest
