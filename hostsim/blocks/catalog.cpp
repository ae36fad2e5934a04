// Finding blocks and their descriptions.
#include "hostsim/blocks/catalog.h"

#include <filesystem>

#include "hostsim/blocks/builtin_kinds.h"

namespace hostsim::blocks {

// Resolves names to block descriptions, plug-ins through the loader and built-in kinds through
// builtinKinds(). The other plug-in lookups here go through plugin(), which keeps its results in
// read_, so a good description is parsed once however many blocks name it. A broken one throws
// before it is stored and is read again at the next call.
const BlockInfo *Catalog::plugin(const std::string &name) const {
    auto it = read_.find(name);
    if (it == read_.end()) {
        std::optional<BlockInfo> info;
        const std::string path = loader_.find(name);
        std::error_code ec;
        // The error code makes a failed file check count as "no description" instead of throwing.
        if (!path.empty() && std::filesystem::exists(descriptionPath(path), ec))
            info = readDescription(descriptionPath(path));
        // Absence is stored too, as an empty optional. Map nodes do not move, so pointers returned
        // earlier survive later insertions.
        it = read_.emplace(name, std::move(info)).first;
    }
    return it->second ? &*it->second : nullptr;
}

const BlockInfo *Catalog::kind(const std::string &name) {
    for (const BlockInfo &k : builtinKinds()) {
        if (k.name == name) return &k;
        for (const std::string &alias : k.aliases)
            if (alias == name) return &k;
    }
    return nullptr;
}

std::string Catalog::parameterTitle(const model::Block &b, int position, const std::string &vectorName) const {
    if (b.isPlugin()) {
        const BlockInfo *info = plugin(b.plugin);
        if (!info || position < 1 || static_cast<std::size_t>(position) > info->parameters.size()) return {};
        return info->parameters[static_cast<std::size_t>(position - 1)].name;
    }
    const BlockInfo *info = kind(b.kind);
    const std::string lead = b.name + ".";
    const std::size_t open = vectorName.rfind('[');
    // For block wave and "wave.amplitude[0]", lead is 5 long and open is 14, leaving 9 characters:
    // amplitude. The last test stops that subtraction from wrapping when the bracket lies inside
    // the block's name.
    if (!info || !vectorName.starts_with(lead) || open == std::string::npos || open < lead.size()) return {};
    const std::string field = vectorName.substr(lead.size(), open - lead.size());
    for (const ParameterInfo &p : info->parameters)
        if (p.name == field) return p.meaning;
    return {};
}

bool Catalog::reachesIoPorts(const model::Model &m, const std::function<void(const std::string &)> &problem) const {
    bool reaches = false;
    for (const model::Block &b : m.blocks) {
        if (!b.isPlugin()) continue;
        try {
            const BlockInfo *info = plugin(b.plugin);
            // The loop goes on after a yes, so that later unreadable descriptions are still
            // reported.
            reaches = reaches || (info && info->ioPorts);
        } catch (const DescriptionError &e) {
            problem(e.what());
        }
    }
    return reaches;
}

}  // namespace hostsim::blocks
