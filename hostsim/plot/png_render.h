// The PNG renderer's entry, in the module plotpng.so: an SVG document rendered by
// librsvg into a cairo image of the document's size, and encoded as PNG. It is a
// module of its own, loaded only when a PNG is asked for, so that a command that
// draws none does not map librsvg, cairo and their libraries at every start.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Hands the PNG file's bytes, piece by piece, to write (which returns 0 when it took
// them). Returns kPngRendered, or kPngNotRendered with the reason in message
// (cut to messageSize), or kPngNotWritten when write refused a piece.
enum { kPngRendered = 0, kPngNotRendered = 1, kPngNotWritten = 2 };
typedef int PngWriteFn(void *closure, const unsigned char *data, unsigned int length);
int plotRenderPng(const char *svg, size_t size, PngWriteFn *write, void *closure, char *message, size_t messageSize);
typedef int PlotRenderPngFn(const char *, size_t, PngWriteFn *, void *, char *, size_t);

#define PLOT_PNG_MODULE "plotpng.so"
#define PLOT_PNG_ENTRY "plotRenderPng"

#ifdef __cplusplus
}
#endif
