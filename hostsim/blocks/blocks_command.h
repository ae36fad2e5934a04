// veltrane blocks [NAME] [--markdown]: every block a model can name, one a line (the
// plug-ins found and the built-in kinds), one in full, or the README's block tables.
#pragma once

#include <string>

#include "hostsim/runtime/runtime.h"

namespace hostsim::blocks {

struct BlocksOptions {
    std::string name;       // empty: list them all
    bool markdown = false;  // the README's tables of plug-in blocks and built-in kinds
};

int runBlocks(const BlocksOptions &options, const Loader &loader);

}  // namespace hostsim::blocks
