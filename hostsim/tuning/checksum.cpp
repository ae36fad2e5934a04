// The model checksum: the set-up model written as one byte stream, hashed with
// 128-bit FNV-1a (fnv128.h).
//
// The byte stream, in this order (integers little-endian; a text is its u32 byte
// count, then its bytes; a double is the u64 of its IEEE 754 bit pattern):
//   text   "veltrane model checksum 1"           (the layout's version)
//   f64    the base step
//   u32    number of blocks, then per block in model order (Model::blocks):
//     text name, text subsystem ("" for the model's own), u8 1 plug-in / 0 built-in,
//     text plug-in name or kind,
//     u32 input ports, i32 width of each; u32 output ports, i32 width of each,
//     i64 sample period and i64 offset in base steps, u8 1 when the block runs
//     when called,
//     plug-ins: u32 dialog parameters, per parameter u8 0 text, or u8 1 numeric
//     followed by u32 rows, u32 columns and u8 1 tunable / 0 fixed;
//     built-ins: u32 numeric fields of the kind, per field in the kind's order its
//     text name, u32 elements (1 for a field left at its default), u8 1 tunable / 0 fixed
//   u32    number of lines, per line: text from block, i32 port, text to block, i32 port
//   u32    number of calls, per call: text from block, i32 element, text subsystem
//   u32    number of subsystems, per subsystem: text name, u32 blocks, text of each name
// No parameter value and no text parameter's content is in it.
#include "hostsim/tuning/checksum.h"

#include <cstdio>
#include <cstring>

#include "hostsim/model/kinds.h"
#include "hostsim/tuning/fnv128.h"
#include "hostsim/tuning/parameters.h"

namespace hostsim::tuning {

namespace {

constexpr const char *kLayoutVersion = "veltrane model checksum 2";

class Stream {
public:
    void u8(uint8_t v) { hash_.add(&v, 1); }
    void u32(uint32_t v) {
        const unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        hash_.add(bytes, sizeof bytes);
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void u64(uint64_t v) {
        u32(static_cast<uint32_t>(v));
        u32(static_cast<uint32_t>(v >> 32));
    }
    void i64(long long v) { u64(static_cast<uint64_t>(v)); }
    void f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        u64(bits);
    }
    void count(std::size_t n) { u32(static_cast<uint32_t>(n)); }
    void text(const std::string &s) {
        count(s.size());
        hash_.add(reinterpret_cast<const unsigned char *>(s.data()), s.size());
    }
    Checksum words() const { return hash_.words(); }

private:
    Fnv128 hash_;
};

void block(Stream &s, const model::Block &modelBlock, const sim::Block &b, const sim::Timing &t) {
    s.text(modelBlock.name);
    s.text(modelBlock.subsystem);
    s.u8(modelBlock.isPlugin() ? 1 : 0);
    s.text(modelBlock.isPlugin() ? modelBlock.plugin : modelBlock.kind);
    s.count(static_cast<std::size_t>(b.inputCount()));
    for (int p = 0; p < b.inputCount(); ++p) s.i32(b.inputWidth(p));
    s.count(static_cast<std::size_t>(b.outputCount()));
    for (int p = 0; p < b.outputCount(); ++p) s.i32(b.outputWidth(p));
    s.i64(t.period);
    s.i64(t.offset);
    s.u8(t.called ? 1 : 0);
    if (!modelBlock.isPlugin()) {
        std::vector<const model::Field *> numeric;
        for (const model::Field &f : model::findKind(modelBlock.kind)->fields)
            if (f.type == model::FieldType::numbers || f.type == model::FieldType::number) numeric.push_back(&f);
        s.count(numeric.size());
        for (const model::Field *f : numeric) {
            s.text(f->name);
            s.count(model::numbersOf(modelBlock, f->name).size());
            s.u8(isTunableField(modelBlock, f->name) ? 1 : 0);
        }
        return;
    }
    s.count(modelBlock.parameters.size());
    for (std::size_t p = 0; p < modelBlock.parameters.size(); ++p) {
        const model::Value &v = modelBlock.parameters[p];
        s.u8(v.isText ? 0 : 1);
        if (v.isText) continue;
        s.count(v.rows);
        s.count(v.columns);
        s.u8(isTunable(modelBlock, static_cast<int>(p + 1)) ? 1 : 0);
    }
}

}  // namespace

Checksum modelChecksum(const sim::Simulation &sim) {
    const model::Model &m = sim.model;
    Stream s;
    s.text(kLayoutVersion);
    s.f64(m.step);
    s.count(m.blocks.size());
    for (const model::Block &modelBlock : m.blocks) block(s, modelBlock, *sim.blocks[modelBlock.index], sim.timing[modelBlock.index]);
    s.count(m.lines.size());
    for (const model::Line &l : m.lines) {
        s.text(l.from.block);
        s.i32(l.from.port);
        s.text(l.to.block);
        s.i32(l.to.port);
    }
    s.count(m.calls.size());
    for (const model::Call &c : m.calls) {
        s.text(c.from.block);
        s.i32(c.from.port);
        s.text(c.to);
    }
    s.count(m.subsystems.size());
    for (const model::Subsystem &sub : m.subsystems) {
        s.text(sub.name);
        s.count(sub.blocks.size());
        for (std::size_t b : sub.blocks) s.text(m.blocks[b].name);
    }
    return s.words();
}

std::string checksumText(const Checksum &c) {
    char text[4 * 11 + 1];
    std::snprintf(text, sizeof text, "0x%08x 0x%08x 0x%08x 0x%08x", static_cast<unsigned>(c[0]),
                  static_cast<unsigned>(c[1]), static_cast<unsigned>(c[2]), static_cast<unsigned>(c[3]));
    return text;
}

}  // namespace hostsim::tuning
