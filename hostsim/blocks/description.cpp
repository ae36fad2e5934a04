// Reading a plug-in's NAME.block.json, strictly: a field missing, of the wrong type or
// unknown is an error, so that a description and its reader never drift apart.
#include "hostsim/blocks/description.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace hostsim::blocks {

namespace {

using json = nlohmann::json;

// Turns the JSON beside a plug-in into a BlockInfo, throwing at the first departure from the
// expected shape. readDescription() parses the file, then wraps the root and each parameter object
// in a Fields, whose constructor rejects unknown keys and whose getters reject missing or mistyped
// ones. Error texts start with the path, followed by the parameter's index inside the list. A
// Fields only refers to its JSON object, which must outlive it.
class Fields {
public:
    Fields(const json &object, std::string where, std::vector<std::string> known)
        : object_(object), where_(std::move(where)) {
        // This must come before the loop: items() also walks arrays, with indices as keys, and
        // would report an unknown field "0".
        if (!object.is_object()) throw DescriptionError(where_ + " must be a JSON object");
        for (const auto &[key, value] : object.items())
            if (std::find(known.begin(), known.end(), key) == known.end())
                throw DescriptionError(where_ + ": unknown field \"" + key + "\"");
    }

    const json &get(const char *name, bool (json::*is)() const, const char *type) const {
        // Presence is checked first because operator[] on a const object has undefined behaviour
        // for a missing key.
        if (!object_.contains(name)) throw DescriptionError(where_ + ": missing field \"" + name + "\"");
        const json &v = object_[name];
        if (!(v.*is)()) throw DescriptionError(where_ + ": field \"" + name + "\" must be " + type);
        return v;
    }
    std::string text(const char *name) const { return get(name, &json::is_string, "a text").get<std::string>(); }
    bool flag(const char *name) const { return get(name, &json::is_boolean, "true or false").get<bool>(); }

private:
    const json &object_;
    std::string where_;
};

}  // namespace

std::string descriptionPath(const std::string &pluginPath) {
    // Only the last extension is swapped: dir/pbbi.plx becomes dir/pbbi.block.json.
    return std::filesystem::path(pluginPath).replace_extension(".block.json").string();
}

BlockInfo readDescription(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DescriptionError(path + ": cannot read the block description");
    std::ostringstream text;
    // An empty file gives empty text, which parse() then refuses as bad JSON.
    text << in.rdbuf();
    json root;
    try {
        root = json::parse(text.str());
    } catch (const json::parse_error &e) {
        throw DescriptionError(path + ": bad JSON: " + e.what());
    }
    const Fields f(root, path,
                   {"name", "summary", "description", "interface", "ioPorts", "inputs", "outputs", "parameters"});
    BlockInfo info;
    info.name = f.text("name");
    const std::string expected = std::filesystem::path(path).filename().string();
    // Catches a description copied beside another plug-in without changing its name.
    if (expected != info.name + ".block.json")
        throw DescriptionError(path + ": describes \"" + info.name + "\", not the plug-in its file is named after");
    info.summary = f.text("summary");
    info.description = f.text("description");
    info.interface = f.text("interface");
    if (info.interface != "port" && info.interface != "vector")
        throw DescriptionError(path + ": field \"interface\" must be \"port\" or \"vector\"");
    info.ioPorts = f.flag("ioPorts");
    info.inputs = f.text("inputs");
    info.outputs = f.text("outputs");
    const json &list = f.get("parameters", &json::is_array, "an array");
    for (std::size_t k = 0; k < list.size(); ++k) {
        // The index in the message counts from 0, unlike the dialog position: parameters[1] is the
        // second one.
        const Fields p(list[k], path + ": parameters[" + std::to_string(k) + "]",
                       {"name", "meaning", "unit", "allowed", "tunable"});
        // Values follow the member order of ParameterInfo; the empty text is fallback, since a
        // plug-in parameter has no default.
        info.parameters.push_back({p.text("name"), p.text("meaning"), p.text("unit"), p.text("allowed"), "",
                                   p.flag("tunable")});
    }
    return info;
}

}  // namespace hostsim::blocks
