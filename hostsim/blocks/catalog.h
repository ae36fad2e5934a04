// Every block a model can name: the plug-ins on the loader's search path, with the
// descriptions beside them, and the built-in kinds.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/blocks/description.h"
#include "hostsim/model/model.h"
#include "hostsim/runtime/runtime.h"

namespace hostsim::blocks {

class Catalog {
public:
    explicit Catalog(const Loader &loader) : loader_(loader) {}

    // The names of the plug-ins found, sorted.
    std::vector<std::string> pluginNames() const { return loader_.available(); }
    // Where plug-in name was found; empty when it was not.
    std::string pluginPath(const std::string &name) const { return loader_.find(name); }
    // The description of plug-in name: null when there is no such plug-in or it has
    // no description beside it; throws DescriptionError for one that cannot be read.
    const BlockInfo *plugin(const std::string &name) const;
    // The built-in kind of that name or alias, or null.
    static const BlockInfo *kind(const std::string &name);

    // What an element of the tunable vector stands for, from the block's description:
    // a plug-in's dialog name ("Initial Output") by position, a built-in's field meaning
    // by the field named in vectorName ("wave.amplitude[0]"); empty when no description
    // says. Throws DescriptionError as plugin() does.
    std::string parameterTitle(const model::Block &b, int position, const std::string &vectorName) const;
    // The titles of a model's tunable vector (each entry with block, position and name),
    // one per entry; throws as parameterTitle does.
    template <class Vector>
    std::vector<std::string> parameterTitles(const model::Model &m, const Vector &parameters) const {
        std::vector<std::string> titles;
        for (const auto &p : parameters) titles.push_back(parameterTitle(m.blocks[p.block], p.position, p.name));
        return titles;
    }

    // Whether a plug-in block of the model reaches the I/O ports, as its description
    // says; a description that cannot be read is told to `problem` and counts as no.
    bool reachesIoPorts(const model::Model &m, const std::function<void(const std::string &)> &problem) const;

private:
    const Loader &loader_;
    mutable std::map<std::string, std::optional<BlockInfo>> read_;  // by plug-in name
};

}  // namespace hostsim::blocks
