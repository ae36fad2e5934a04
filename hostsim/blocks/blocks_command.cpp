// The blocks command: the list, one block in full, and the README's tables.
#include "hostsim/blocks/blocks_command.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "hostsim/blocks/builtin_kinds.h"
#include "hostsim/blocks/catalog.h"
#include "hostsim/runtime/close_matches.h"

namespace hostsim::blocks {

namespace {

// Prints what a catalog knows of blocks in one of three forms that runBlocks() picks: a list, one
// block in full, or Markdown tables. Each form takes plug-ins from the descriptions beside them
// and built-in kinds from builtinKinds(), and writes to the stream it is handed. Refusals go
// through fail(), which writes to standard error and gives exit status 1. A description that
// cannot be read comes up from the catalog as a DescriptionError, which the printing functions let
// pass to runBlocks().
constexpr std::size_t kTextWidth = 88;
constexpr const char *kNoDescription = "no block description beside it";

int fail(const std::string &message) {
    std::cerr << "veltrane: " << message << "\n";
    return 1;
}

// text in lines of at most kTextWidth columns, each after indent.
std::string wrapped(const std::string &text, const std::string &indent) {
    // Extraction splits on white space, so line breaks and runs of spaces in the text shrink to
    // single spaces; empty text gives no line at all.
    std::istringstream words(text);
    std::string out, line, word;
    while (words >> word) {
        // The 1 is the joining space: with an indent of 2 and a line of 80, a word of 5 still fits
        // (88) and one of 6 starts a new line. Testing for an empty line first lets a word wider
        // than the limit stand alone without a blank line before it.
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > kTextWidth) {
            out += indent + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) out += indent + line + "\n";
    return out;
}

std::string padded(const std::string &s, std::size_t width) {
    // The comparison keeps the unsigned subtraction from wrapping when s is longer than width;
    // such text comes back uncut.
    return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

// The plug-ins found, split into those with a description and the others.
struct Found {
    // These point into the catalog's cache, so a Found must not outlive its Catalog.
    std::vector<const BlockInfo *> described;
    std::vector<std::string> others;
};

Found find(const Catalog &catalog) {
    Found found;
    for (const std::string &name : catalog.pluginNames()) {
        // A broken description throws here, so a single bad file ends the whole listing.
        if (const BlockInfo *info = catalog.plugin(name))
            found.described.push_back(info);
        else
            found.others.push_back(name);
    }
    return found;
}

void list(const Catalog &catalog, std::ostream &out) {
    // All descriptions are read before the first line is written, so a broken one leaves no
    // partial list behind.
    const Found found = find(catalog);
    // One width across the three groups keeps the summaries in a single column from section to
    // section.
    std::size_t width = 0;
    for (const BlockInfo *b : found.described) width = std::max(width, b->name.size());
    for (const std::string &n : found.others) width = std::max(width, n.size());
    for (const BlockInfo &k : builtinKinds()) width = std::max(width, k.name.size());
    out << "Plug-in blocks (\"plugin\" in a model):\n";
    for (const BlockInfo *b : found.described) out << "  " << padded(b->name, width) << "  " << b->summary << "\n";
    if (found.described.empty()) out << "  none found\n";
    out << "Built-in blocks (\"kind\" in a model):\n";
    for (const BlockInfo &k : builtinKinds()) out << "  " << padded(k.name, width) << "  " << k.summary << "\n";
    if (!found.others.empty()) out << "Other plug-ins found (commands, test blocks):\n";
    for (const std::string &n : found.others) out << "  " << padded(n, width) << "  " << kNoDescription << "\n";
    out << "./veltrane blocks NAME shows one block in full.\n";
}

// "s; tunable": the unit, if any, and whether a change reaches the running block.
std::string tag(const ParameterInfo &p) { return (p.unit.empty() ? "" : p.unit + "; ") + (p.tunable ? "tunable" : "fixed"); }

void showPlugin(const BlockInfo &b, const std::string &path, std::ostream &out) {
    out << b.name << ": " << b.summary << "\n";
    out << "  plug-in " << path << ", " << b.interface << " interface";
    if (b.ioPorts) out << "; reaches the I/O ports: the simulated board unless --board hw";
    out << "\n\n" << wrapped(b.description, "  ") << "\n";
    out << "  inputs:  " << b.inputs << "\n  outputs: " << b.outputs << "\n\n";
    out << wrapped("parameters, in dialog order (\"parameters\" in a model; each must be given, a plug-in has "
                   "no defaults), with their unit:",
                   "  ");
    for (std::size_t k = 0; k < b.parameters.size(); ++k) {
        const ParameterInfo &p = b.parameters[k];
        // Positions count from 1, as Catalog::parameterTitle() expects them; the padding keeps
        // names aligned up to position 99.
        out << "  " << padded(std::to_string(k + 1), 2) << " " << p.name << " (" << tag(p) << ")\n";
        out << wrapped(p.meaning, "       ") << wrapped("allowed: " + p.allowed, "       ");
    }
    out << "\n"
        << wrapped("fixed: taken at set-up, so a change needs a new set-up (list a numeric one in the block's "
                   "\"fixed\", which keeps it out of external mode's tunable parameters); tunable: read while "
                   "the block runs.",
                   "  ");
}

void showKind(const BlockInfo &k, std::ostream &out) {
    out << k.name << ": " << k.summary << " (built-in";
    // Two aliases a and b come out as ; also "a", "b" and no alias adds nothing.
    for (std::size_t i = 0; i < k.aliases.size(); ++i) out << (i == 0 ? "; also \"" : ", \"") << k.aliases[i] << "\"";
    out << ")\n\n  inputs: " << k.inputs << "\n  output: " << k.outputs << "\n\n";
    if (k.parameters.empty()) {
        out << "  no fields\n";
        return;
    }
    out << "  fields, each optional:\n";
    for (const ParameterInfo &p : k.parameters) {
        out << "    " << p.name << " = " << p.fallback << " (" << tag(p) << ")\n" << wrapped(p.meaning, "        ") << wrapped("allowed: " + p.allowed, "        ");
    }
}

int show(const Catalog &catalog, const std::string &name, std::ostream &out) {
    // The order decides who wins a shared name: a described plug-in hides a built-in kind, but a
    // plug-in without a description does not, because the kind is tried before the bare path.
    if (const BlockInfo *info = catalog.plugin(name)) {
        showPlugin(*info, catalog.pluginPath(name), out);
        return 0;
    }
    if (const BlockInfo *k = Catalog::kind(name)) {
        showKind(*k, out);
        return 0;
    }
    // By now the name is neither described nor a kind, so a path means a plug-in file without a
    // description, which deserves a clearer answer than "no block".
    if (!catalog.pluginPath(name).empty())
        return fail("the plug-in '" + name + "' (" + catalog.pluginPath(name) + ") has " + kNoDescription +
                    ": it is a command or a test block, not a block to use");
    // Candidates for the suggestion are the names show() would accept, aliases included; plug-ins
    // without a description are left out because it would refuse them.
    std::vector<std::string> known;
    for (const BlockInfo *b : find(catalog).described) known.push_back(b->name);
    for (const BlockInfo &k : builtinKinds()) {
        known.push_back(k.name);
        known.insert(known.end(), k.aliases.begin(), k.aliases.end());
    }
    return fail("no block named '" + name + "'" + didYouMean(name, known) +
                " (./veltrane blocks lists them all)");
}

// A table cell: '|' would end it.
std::string cell(const std::string &text) {
    std::string out;
    for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out;
}

void markdown(const Catalog &catalog, std::ostream &out) {
    out << "| Plug-in | What it is | Parameters, in dialog order |\n|---|---|---|\n";
    for (const BlockInfo *b : find(catalog).described) {
        std::string params;
        for (const ParameterInfo &p : b->parameters) {
            // The cell is put together raw and escaped once as a whole when the row is written;
            // escaping the parts here as well would double the backslashes.
            params += (params.empty() ? "" : ", ") + p.name;
            if (!p.unit.empty()) params += " (" + p.unit + ")";
            if (p.tunable) params += " *";
        }
        out << "| `" << b->name << "` | " << cell(b->summary) << " | " << cell(params) << " |\n";
    }
    // The leading newline makes the blank line that ends the first table and separates it from the
    // second.
    out << "\n| Kind | Fields (default) | Inputs → output |\n|---|---|---|\n";
    for (const BlockInfo &k : builtinKinds()) {
        std::string name = "`" + k.name + "`";
        // The first alias opens the parenthesis and the last closes it, so a single alias does
        // both.
        for (std::size_t i = 0; i < k.aliases.size(); ++i)
            name += (i == 0 ? " (also `" : ", `") + k.aliases[i] + "`" + (i + 1 == k.aliases.size() ? ")" : "");
        std::string fields;
        for (const ParameterInfo &p : k.parameters) {
            fields += (fields.empty() ? "`" : ", `") + p.name + "`";
            if (!p.unit.empty()) fields += " in " + p.unit;
            fields += " (" + p.fallback + ")";
            if (p.perElement) fields += " per element";
        }
        out << "| " << name << " | " << cell(fields.empty() ? "none" : fields) << " | " << cell(k.inputs) << " → "
            << cell(k.outputs) << " |\n";
    }
}

}  // namespace

int runBlocks(const BlocksOptions &options, const Loader &loader) {
    // The catalog lives for one command, which keeps the pointers taken from it valid until the
    // output is done.
    const Catalog catalog(loader);
    try {
        if (options.markdown) {
            if (!options.name.empty()) return fail("blocks --markdown prints every block's table row: give no NAME");
            markdown(catalog, std::cout);
            return 0;
        }
        if (!options.name.empty()) return show(catalog, options.name, std::cout);
        list(catalog, std::cout);
        return 0;
    } catch (const DescriptionError &e) {
        // Whatever was already written is pushed out first, so that it comes before the error when
        // both streams go to one terminal.
        std::cout.flush();
        return fail(e.what());
    }
}

}  // namespace hostsim::blocks
