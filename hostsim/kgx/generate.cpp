// The header, then one section per port-interface block.
#include "hostsim/kgx/generate.h"

#include <vector>

#include "framework/dispatch.h"
#include "hostsim/kgx/kgx_format.h"
#include "hostsim/kgx/record_writer.h"
#include "hostsim/sim/plugin_block.h"

namespace hostsim::kgx {

namespace {

std::vector<int32_t> widths(const sim::Block &b, bool inputs) {
    std::vector<int32_t> out;
    for (int p = 0; p < (inputs ? b.inputCount() : b.outputCount()); ++p)
        out.push_back(inputs ? b.inputWidth(p) : b.outputWidth(p));
    return out;
}

// The block's section; throws at the first failure.
void section(std::string &out, const std::string &file, sim::PluginBlock &block) {
    const model::Block &modelBlock = block.modelBlock();
    out += "\nblock " + quoted(blockPath(modelBlock)) + " plugin " + quoted(modelBlock.plugin) + "\n";
    out += std::string(kIndent) + "input-widths " + widthList(widths(block, true)) + "\n";
    out += std::string(kIndent) + "output-widths " + widthList(widths(block, false)) + "\n";

    RecordWriter writer(out);
    // Installed before the flag call, because the block's writer calls during that call append to
    // out through this writer.
    writer.install(block.record().extension());
    std::string failure = block.flagCall(PLX_FLAG_KGX);
    // A refusal replaces the block's own failure text, since it names the cause; it also fails a
    // block that ignored the refused call and reported no error.
    if (!writer.refusal().empty()) failure = "the host cannot write " + writer.refusal();
    if (!failure.empty())
        throw GenerationError(file + ": " + block.where() + ": code generation failed: " + failure);
    out += "end\n";
}

}  // namespace

std::string blockPath(const model::Block &b) { return b.subsystem.empty() ? b.name : b.subsystem + "/" + b.name; }

Generated generate(sim::Simulation &sim, const tuning::Checksum &checksum) {
    const model::Model &m = sim.model;
    Generated g;
    // Sections are kept apart until the loop ends, so that every without-records line lands in the
    // header: for a port, a vector and a port block in turn, the text gets one such line, then
    // both sections.
    std::string sections;
    g.text = std::string(kFormatLine) + "\n";
    g.text += "model " + quoted(m.name) + "\n";
    g.text += "base-step " + number(m.step) + "\n";
    g.text += "checksum " + tuning::checksumText(checksum) + "\n";
    for (const model::Block &modelBlock : m.blocks) {
        // A block that is no PluginBlock is passed over and counted in neither total.
        auto *block = dynamic_cast<sim::PluginBlock *>(sim.blocks[modelBlock.index].get());
        if (!block) continue;
        if (!block->record().portInterface()) {
            g.text += "without-records " + quoted(blockPath(modelBlock)) + " plugin " + quoted(modelBlock.plugin) +
                      "\n";
            ++g.withoutRecords;
            continue;
        }
        // A throw from here drops g and sections, so the caller never sees a half-written section.
        section(sections, m.file, *block);
        ++g.blocks;
    }
    g.text += sections;
    return g;
}

}  // namespace hostsim::kgx
