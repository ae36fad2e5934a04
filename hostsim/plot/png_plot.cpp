// Loading the PNG renderer and handing it the SVG document.
#include "hostsim/plot/png_plot.h"

#include <dlfcn.h>

#include <stdexcept>

#include "hostsim/plot/png_render.h"

namespace hostsim {

namespace {

// Draws a plot as SVG text, has a module loaded at run time turn it into PNG, and passes the bytes
// to a C++ stream through this callback. The callback returns 0 while the stream is good. Result
// codes from the module become exceptions here.
int writeToStream(void *closure, const unsigned char *data, unsigned int length) {
    auto &out = *static_cast<std::ostream *>(closure);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(length));
    return out ? 0 : 1;
}

// The renderer's entry, loaded once; the module stays loaded (librsvg's libraries
// are not made to be unloaded).
PlotRenderPngFn *renderer(const std::string &moduleDir) {
    static PlotRenderPngFn *loaded = nullptr;
    // After the first success moduleDir is no longer looked at; after a failure the next call
    // tries again.
    if (loaded) return loaded;
    const std::string path = moduleDir + "/" + PLOT_PNG_MODULE;
    // RTLD_NOW resolves the module's undefined functions here, so a missing one fails the load and
    // not a later rendering.
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) throw std::runtime_error(std::string("cannot load the PNG renderer: ") + dlerror());
    void *entry = dlsym(module, PLOT_PNG_ENTRY);
    if (!entry) throw std::runtime_error(path + " has no " + PLOT_PNG_ENTRY);
    loaded = reinterpret_cast<PlotRenderPngFn *>(entry);
    return loaded;
}

}  // namespace

void loadPngRenderer(const std::string &moduleDir) { renderer(moduleDir); }

void writePngPlot(std::ostream &out, const PlotData &data, const std::string &moduleDir) {
    PlotRenderPngFn *render = renderer(moduleDir);
    const std::string svg = svgPlot(data);
    char message[512] = "";
    const int result = render(svg.data(), svg.size(), writeToStream, &out, message, sizeof message);
    if (result == kPngNotRendered) throw std::runtime_error(std::string("cannot render the plot as PNG: ") + message);
    // Flushed before the test, so that a failure held back by buffering still counts.
    out.flush();
    if (result == kPngNotWritten || !out) throw std::runtime_error("cannot write the PNG plot: the output stream failed");
}

}  // namespace hostsim
