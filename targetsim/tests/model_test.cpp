// tgtsim --model: the checksum it proves is the one veltrane writes into the model's
// .kgx file, its parameter vector starts as the model's and its log names each
// parameter it applies; an explicit checksum or parameter count does not go with it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "hostsim/sim/tests/sim_testing.h"
#include "targetsim/tests/target_testing.h"
#include "tests/support/process.h"

namespace tgtsim::testing {
namespace {

const std::string kLoopback = std::string(VA_SOURCE_DIR) + "/examples/loopback.json";

// The checksum line of the example's code-generation file, as veltrane kgx wrote it.
std::string kgxChecksum() {
    std::ifstream in(std::string(VA_SOURCE_DIR) + "/examples/loopback.kgx");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("checksum ", 0) == 0) return line.substr(9);
    return "";
}

TEST(TgtsimModel, ProvesTheChecksumOfTheModelsCodeAndNamesEachParameterItApplies) {
    auto target = startTarget({"--model", kLoopback, "--big-endian"});
    const std::string checksum = kgxChecksum();
    ASSERT_FALSE(checksum.empty());
    EXPECT_TRUE(target->waitForLog("(model \"loopback\", big-endian, real size 8, 11 parameters, checksum " + checksum))
        << target->log();

    Client c(target->port());
    const Bytes reply = handshake(c);
    ASSERT_EQ(reply.size(), 24u);
    char words[64];
    std::snprintf(words, sizeof words, "0x%02x%02x%02x%02x 0x%02x%02x%02x%02x 0x%02x%02x%02x%02x 0x%02x%02x%02x%02x",
                  reply[8], reply[9], reply[10], reply[11], reply[12], reply[13], reply[14], reply[15], reply[16],
                  reply[17], reply[18], reply[19], reply[20], reply[21], reply[22], reply[23]);
    EXPECT_EQ(words, checksum);

    // dac.3[0] (index 6) and adc.3[0] (the last, 10), big-endian doubles.
    c.send({2, 0, 0, 0, 0, 0, 0, 24,                           // P_DOWNLOAD of 24 bytes
            0, 0, 0, 6, 0x3f, 0xf8, 0, 0, 0, 0, 0, 0,           // 1.5
            0, 0, 0, 10, 0x40, 0x10, 0, 0, 0, 0, 0, 0});        // 4
    EXPECT_EQ(c.receive(8), kPdlResponse);
    EXPECT_TRUE(target->waitForLog("  dac.3[0] = 1.5 (param[6])\n  adc.3[0] = 4 (param[10])\n")) << target->log();
}

// A model may call itself "": it is still the model the vector and its names come from.
TEST(TgtsimModel, AModelWithAnEmptyNameStillNamesEachParameter) {
    std::ifstream in(kLoopback);
    std::ostringstream text;
    text << in.rdbuf();
    std::string model = text.str();
    const std::string name = "\"name\": \"loopback\"";
    ASSERT_NE(model.find(name), std::string::npos);
    model.replace(model.find(name), name.size(), "\"name\": \"\"");
    simtest::Folder dir;
    auto target = startTarget({"--model", dir.write("unnamed.json", model)});
    EXPECT_TRUE(target->waitForLog("(model \"\", little-endian, real size 8, 11 parameters, checksum "))
        << target->log();

    Client c(target->port());
    ASSERT_EQ(handshake(c).size(), 24u);
    c.send(download({{6, 1.5}}));  // dac.3[0]
    EXPECT_EQ(c.receive(8), kPdlResponse);
    EXPECT_TRUE(target->waitForLog("  dac.3[0] = 1.5 (param[6])\n")) << target->log();
}

TEST(TgtsimModel, RefusesAnExplicitChecksumOrParameterCountAndABadModel) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::string both = "tgtsim: --model takes the checksum and the parameter vector from the model: give ";
    const Case cases[] = {
        {{"--model", kLoopback, "--checksum", "1,2,3,4"}, 2, both + "--checksum only without --model\n"},
        {{"--params", "11", "--model", kLoopback}, 2, both + "--params only without --model\n"},
        {{"--model"}, 2, "tgtsim: --model needs a model file\n"},
        {{"--model", "nosuch.json"}, 1, "nosuch.json: cannot read the model: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        const hostsim::ProcessResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_EQ(r.err.substr(0, r.err.find("usage:")), c.message);
    }
}

}  // namespace
}  // namespace tgtsim::testing
