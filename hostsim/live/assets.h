// The files of the live page, built into the program (assets.cpp is generated from
// hostsim/live/page/ and the chart library's files by cmake/embed_assets.cmake), so
// that the page needs no network and nothing beside the program.
#pragma once

#include <cstddef>
#include <string_view>

namespace hostsim::live {

struct Asset {
    const char *path;  // as requested: "/page.js"
    const char *type;  // its Content-Type
    const unsigned char *data;
    std::size_t size;
};

// Null when no asset has that path.
const Asset *findAsset(std::string_view path);

}  // namespace hostsim::live
