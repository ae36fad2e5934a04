// Set-up of larger generated models against reference results: the widths that
// travel through chains and fan-ins of dynamic blocks given in shuffled file order,
// and the running order against the plain rule (repeatedly the first block in the
// file whose feedthrough inputs all come from blocks already placed).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "hostsim/model/reader.h"
#include "hostsim/sim/runner.h"
#include "hostsim/sim/setup.h"

namespace {

struct Generated {
    std::string text;
    std::vector<int32_t> width;  // expected output width, by position in the file
};

// n blocks (and as many copies of them as asked): a few constants of assorted widths, then gains, osswap blocks (dynamic
// widths through the plug-in), unit delays and muxes, each fed by blocks made before
// it; blocks and lines are written in a shuffled order.
Generated generate(unsigned seed, int n, int copies = 1) {
    std::mt19937 random(seed);
    auto pick = [&](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
    struct Made {
        std::string json;
        int32_t width;
    };
    std::vector<Made> made;
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) {
        const std::string name = "b" + std::to_string(i);
        if (i < 4) {
            int32_t w = 1 + pick(3);
            std::string value = "[1";
            for (int32_t e = 1; e < w; ++e) value += ", 2";
            made.push_back({R"({"name": ")" + name + R"(", "kind": "constant", "value": )" + value + "]}", w});
            continue;
        }
        auto feed = [&](int port) {
            int from = pick(i);
            lines.push_back(R"({"from": "b)" + std::to_string(from) + R"(", "to": ")" + name + ":" +
                            std::to_string(port) + R"("})");
            return made[static_cast<std::size_t>(from)].width;
        };
        switch (pick(4)) {
        case 0: made.push_back({R"({"name": ")" + name + R"(", "kind": "gain", "gain": 2})", feed(0)}); break;
        case 1:
            made.push_back({R"({"name": ")" + name + R"(", "plugin": "osswap", "parameters": ["WRITE", -1]})", feed(0)});
            break;
        case 2: made.push_back({R"({"name": ")" + name + R"(", "kind": "delay"})", feed(0)}); break;
        default: {
            int32_t w = feed(0) + feed(1);
            made.push_back({R"({"name": ")" + name + R"(", "kind": "mux"})", w});
        }
        }
    }
    std::vector<int> placeOf(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) placeOf[static_cast<std::size_t>(i)] = i;
    std::shuffle(placeOf.begin(), placeOf.end(), random);
    std::shuffle(lines.begin(), lines.end(), random);
    Generated g;
    std::vector<std::string> blocks(static_cast<std::size_t>(n));
    g.width.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        blocks[static_cast<std::size_t>(placeOf[static_cast<std::size_t>(i)])] = made[static_cast<std::size_t>(i)].json;
        g.width[static_cast<std::size_t>(placeOf[static_cast<std::size_t>(i)])] = made[static_cast<std::size_t>(i)].width;
    }
    // Copy k names its blocks "c<k>b<i>" (the first copy "b<i>").
    auto joined = [copies](const std::vector<std::string> &parts) {
        std::string s;
        for (int k = 0; k < copies; ++k)
            for (std::string p : parts) {
                for (std::size_t at = 0; k > 0 && (at = p.find(": \"b", at)) != std::string::npos; at += 4)
                    p.insert(at + 3, "c" + std::to_string(k));
                s += (s.empty() ? "" : ", ") + p;
            }
        return s;
    };
    g.text = R"({"name": "generated", "step": 0.001, "stop": 0.01, "blocks": [)" + joined(blocks) + R"(], "lines": [)" +
             joined(lines) + "]}";
    return g;
}

// The running order by its plain rule.
std::vector<std::size_t> referenceOrder(const hostsim::model::Model &m, const hostsim::sim::Simulation &sim) {
    std::vector<std::size_t> order;
    std::vector<bool> placed(m.blocks.size(), false);
    while (order.size() < m.blocks.size()) {
        std::size_t next = 0;
        for (; next < m.blocks.size(); ++next) {
            if (placed[next]) continue;
            bool ready = true;
            for (const hostsim::model::Line &l : m.lines)
                if (l.to.block == m.blocks[next].name && sim.blocks[next]->feedthrough(l.to.port) &&
                    !placed[m.blockIndex(l.from.block)])
                    ready = false;
            if (ready) break;
        }
        if (next == m.blocks.size()) break;
        placed[next] = true;
        order.push_back(next);
    }
    return order;
}

TEST(LargeModel, WidthsAndOrderMatchTheReference) {
    hostsim::setEcho(false);
    hostsim::Loader loader{{VA_BIN_DIR}};
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Generated g = generate(seed, 400);
        hostsim::model::Model m = hostsim::model::parseModel(g.text, "generated.json");
        std::unique_ptr<hostsim::sim::Simulation> sim = hostsim::sim::setUp(m, loader);
        for (std::size_t i = 0; i < m.blocks.size(); ++i) {
            ASSERT_EQ(sim->blocks[i]->outputWidth(0), g.width[i]) << m.blocks[i].where();
            for (int p = 0; p < sim->blocks[i]->inputCount(); ++p) EXPECT_GT(sim->blocks[i]->inputWidth(p), 0);
        }
        EXPECT_EQ(sim->order, referenceOrder(m, *sim));
    }
}

// A model of 1,200 blocks steps as three models of 400 side by side: the way of a
// large model (its step memory fetched ahead, on huge pages) computes what a small
// one does.
TEST(LargeModel, StepsAsItsPartsDo) {
    hostsim::setEcho(false);
    hostsim::Loader loader{{VA_BIN_DIR}};
    constexpr int kBlocks = 400, kCopies = 3, kSteps = 10;
    hostsim::model::Model small = hostsim::model::parseModel(generate(7, kBlocks).text, "small.json");
    hostsim::model::Model large = hostsim::model::parseModel(generate(7, kBlocks, kCopies).text, "large.json");
    std::unique_ptr<hostsim::sim::Simulation> one = hostsim::sim::setUp(small, loader);
    std::unique_ptr<hostsim::sim::Simulation> three = hostsim::sim::setUp(large, loader);
    hostsim::sim::Runner a(*one), b(*three);
    ASSERT_EQ(a.start(), "");
    ASSERT_EQ(b.start(1'000'000), "");  // planned as a long run: on huge pages
    for (long long k = 0; k < kSteps; ++k) {
        ASSERT_TRUE(a.step(k)) << a.failureMessage();
        ASSERT_TRUE(b.step(k)) << b.failureMessage();
        for (std::size_t i = 0; i < small.blocks.size(); ++i) {
            const hostsim::sim::Block &part = *one->blocks[i];
            for (int c = 0; c < kCopies; ++c) {
                const std::string name = (c ? "c" + std::to_string(c) : "") + small.blocks[i].name;
                const hostsim::sim::Block &copy = *three->blocks[large.blockIndex(name)];
                for (int32_t e = 0; e < part.outputWidth(0); ++e)
                    ASSERT_EQ(copy.output(0)[e], part.output(0)[e]) << name << " element " << e << " at step " << k;
            }
        }
    }
    EXPECT_TRUE(a.end().empty());
    EXPECT_TRUE(b.end().empty());
}

}  // namespace
