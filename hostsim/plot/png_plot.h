// The plot as a PNG picture: the SVG document of svg_plot.h rendered by librsvg, in
// the module plotpng.so (png_render.h), which is loaded the first time a picture is
// asked for. Only builds that found librsvg and cairo for their target have the
// module; kPngPlots says whether this one does.
#pragma once

#include <ostream>
#include <string>

#include "hostsim/plot/svg_plot.h"

namespace hostsim {

inline constexpr bool kPngPlots = VA_PLOT_PNG != 0;

// Loads the module from folder moduleDir, if it is not loaded yet, so that a missing
// or broken one is found before a run; throws std::runtime_error with the loader's
// reason. Like writePngPlot, defined only where kPngPlots holds.
void loadPngRenderer(const std::string &moduleDir);

// Writes the PNG file's bytes, rendered by the module in folder moduleDir. Throws
// std::runtime_error with the reason when the module cannot be loaded, the document
// cannot be rendered, or the stream fails.
void writePngPlot(std::ostream &out, const PlotData &data, const std::string &moduleDir);

}  // namespace hostsim
