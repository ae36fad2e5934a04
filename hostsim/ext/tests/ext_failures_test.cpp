// veltrane ext where things go wrong before or during a session: names the model does
// not have, a port no target serves, a target that drops the connection during a
// download. Each gives its message and exit status 1, without hanging.
#include <gtest/gtest.h>

#include <functional>

#include "extlink/tests/fake_target.h"
#include "hostsim/ext/tests/ext_testing.h"
#include "hostsim/model/reader.h"
#include "hostsim/sim/tests/sim_testing.h"
#include "hostsim/tuning/model_tuning.h"

namespace {

using extlink::testing::Bytes;
using extlink::testing::cat;

// Runs the command where it must fail and compares its error lines, exit status and output with
// the expected ones. Wrong names and values are tried against a listener that must see no
// connection, and a bad port against no target at all. Handshake and download failures come from a
// fake target that plays a byte script: it is started first, because the command needs its port,
// and finished after the run, before the results are checked. The hung flag tells a command that
// stopped by itself from one that waited for a lost peer.
const std::string kLoopback = std::string(VA_SOURCE_DIR) + "/examples/loopback.json";

// One run carries all the mistakes, so the test also shows that the first does not hide the rest
// and that they are reported in the order given, the --set entries before the --download ones.
TEST(ExtFailures, NamesTheModelDoesNotHaveAreErrorsBeforeAnyConnection) {
    // The port is really listening, so an attempt to connect would be seen as pending at the end;
    // a closed port could not tell a refused attempt from none.
    extlink::testing::Listener listener;
    const std::string port = std::to_string(listener.port());
    exttest::Run r = exttest::ext(kLoopback, {"--target", "127.0.0.1", "--port", port, "--set", "dca.3[0]=1.5",
                                              "dac.1[0]=2", "dac.3[0]=high", "--download", "dac.9[0]", "adc.3", "adc.5[0]",
                                              "wave.sample[0]"});
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(simtest::lines(r.err),
              (std::vector<std::string>{
                  "veltrane: --set dca.3[0]=1.5: the model has no tunable parameter of that name; close matches: "
                  "dac.3[0] adc.3[0]",
                  "veltrane: --set dac.1[0]=2: parameter 1 of block 'dac' (pbvo) is a text; texts are not tunable",
                  "veltrane: --set dac.3[0]=high: 'high' is not a number",
                  "veltrane: --download dac.9[0]: block 'dac' (pbvo) has 7 parameters (1 = the first)",
                  "veltrane: --download adc.3: the model has no tunable parameter of that name; close matches: "
                  "adc.3[0]",
                  "veltrane: --download adc.5[0]: parameter 5 of block 'adc' (pbvi) is not tunable: the block's "
                  "\"fixed\" lists it",
                  "veltrane: --download wave.sample[0]: block 'wave' (sine) has no numeric field \"sample\" (its "
                  "tunable fields: amplitude, frequency, phase, bias)"}));
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(listener.connectionPending());
}

// A value no double holds would reach the target as Inf; Inf itself is a value.
TEST(ExtFailures, AValuePastTheRangeOfADoubleIsRefusedWhereInfIsTaken) {
    extlink::testing::Listener listener;
    const std::string port = std::to_string(listener.port());
    // Three values are given but two are reported: 1e308 still fits a double, whose largest value
    // is about 1.8e308, while 1e999 and -2E+308 do not.
    exttest::Run r = exttest::ext(kLoopback, {"--target", "127.0.0.1", "--port", port, "--set", "dac.3[0]=1e999",
                                              "dac.4[0]=-2E+308", "wave.amplitude[0]=1e308"});
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(simtest::lines(r.err),
              (std::vector<std::string>{
                  "veltrane: --set dac.3[0]=1e999: '1e999' is past the range of a double (an infinite value is "
                  "written Inf)",
                  "veltrane: --set dac.4[0]=-2E+308: '-2E+308' is past the range of a double (an infinite value is "
                  "written Inf)"}));
    EXPECT_FALSE(listener.connectionPending());

    // Infinity is taken in either letter case and shown as Inf or -Inf. The star marks a changed
    // parameter, so these lines also show that the three values were stored.
    r = exttest::ext(kLoopback, {"--set", "dac.3[0]=Inf", "dac.4[0]=-inf", "wave.amplitude[0]=1e308", "--list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("* [0] wave.amplitude[0] = 1e+308  the peak value\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("* [6] dac.3[0] = Inf  Initial Output\n* [7] dac.4[0] = -Inf  Final Output\n"),
              std::string::npos)
        << r.out;
}

TEST(ExtFailures, APortNoTargetServesIsNamed) {
    extlink::testing::ClosedPort closed;
    const std::string port = std::to_string(closed.port());
    exttest::Run r = exttest::ext(kLoopback, {"--target", "127.0.0.1", "--port", port, "--set", "dac.3[0]=1.5"});
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The message has two layers: the command's own explanation with the remedy, then the link's
    // text in parentheses. Both must name the port that was tried.
    EXPECT_EQ(simtest::lines(r.err), std::vector<std::string>{
                                "veltrane: connect to 127.0.0.1 port " + port + " failed: no target is serving on "
                                "127.0.0.1 port " + port + ": start the target (tgtsim --model MODEL) or give its "
                                "--target and --port (tgtlink: Unable to establish a TCP connection to the real-time "
                                "target with network name '127.0.0.1'. Verify that your real-time target is serving "
                                "on port '" + port + "'.)"});
}

TEST(ExtFailures, APortOutsideTheLinksRangeIsRefused) {
    // 255 is the value just below the accepted range, so this pins its lower edge.
    exttest::Run r = exttest::ext(kLoopback, {"--port", "255"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "veltrane: --port must be from 256 to 65535, not 255\n");
}

// The target's answer to CONNECTION: little-endian, reals of 8 bytes, the checksum.
Bytes connResponse(const hostsim::tuning::Checksum &c) {
    Bytes out = {1, 0, 0, 8, 0, 0, 0, 0};
    for (uint32_t w : c)
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(w >> (8 * b)));
    return out;
}

TEST(ExtFailures, ATargetThatDropsTheConnectionDuringADownloadIsReportedAndTheLinkClosed) {
    hostsim::Loader loader({VA_BIN_DIR});
    // Computed from the same model file the command reads, so the handshake passes and the failure
    // falls in the download. With another checksum the command would stop at connect.
    const hostsim::tuning::Checksum checksum =
        hostsim::tuning::tuningOf(hostsim::model::readModel(kLoopback), loader).checksum;
    const Bytes pdlResponse = {3, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char *what;
        std::function<void(extlink::testing::Peer &)> drop;
        const char *explanation;
    };
    // Both ways of dropping the connection must lead to the same explanation, whether the target
    // had read part of the download or all of it.
    const Case cases[] = {
        {"reset after a third of the entry",
         [](extlink::testing::Peer &p) {
             // A download of one parameter is an 8-byte header and a 12-byte entry. Reading 4
             // bytes of the entry leaves 8 unread when the connection is reset.
             p.read(8 + 4);
             p.reset();
         },
         "did not confirm the download: it closed the connection or stopped (tgtlink: recv() call failed on "
         "PDL_RESPONSE. Ensure target is still running)"},
        {"closed after the whole entry",
         [](extlink::testing::Peer &p) {
             // The whole message of 20 bytes is taken, so what the link misses here is just the
             // confirmation.
             p.read(8 + 12);
             p.close();
         },
         "did not confirm the download: it closed the connection or stopped (tgtlink: recv() call failed on "
         "PDL_RESPONSE. Ensure target is still running)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The script must follow the link's order: handshake, answer, empty download,
        // confirmation. Without that first confirmation the connect itself would fail, and the
        // drop would not meet the download of dac.3[0]. The lambda holds references to the case
        // and the checksum, which outlive the target.
        extlink::testing::FakeTarget target([&](extlink::testing::Peer &p) {
            p.read(8);
            p.send(connResponse(checksum));
            p.read(8);  // the connect action's empty download
            p.send(pdlResponse);
            c.drop(p);
        });
        const std::string where = "127.0.0.1 port " + std::to_string(target.port());
        exttest::Run r = exttest::ext(kLoopback, {"--target", "127.0.0.1", "--port", std::to_string(target.port()),
                                                  "--set", "dac.3[0]=1.5"});
        target.finish();
        EXPECT_FALSE(r.hung);
        EXPECT_EQ(r.status, 1);
        const std::vector<std::string> out = simtest::lines(r.out), err = simtest::lines(r.err);
        // The asserts on size stop the test before a missing line is indexed. The output lines are
        // compared by their beginnings, since text such as the checksum may follow.
        ASSERT_EQ(out.size(), 2u) << r.out;
        EXPECT_EQ(out[0].rfind("veltrane: connected to " + where + "; the target runs this build of model", 0), 0u);
        // The closing line is expected even though the download failed: a failed action does not
        // skip the close.
        EXPECT_EQ(out[1].rfind("veltrane: closed the connection to " + where, 0), 0u);
        ASSERT_EQ(err.size(), 1u) << r.err;
        EXPECT_EQ(err[0], "veltrane: download of 1 parameter to " + where + " failed: the target on " + where + " " +
                              c.explanation);
    }
}

TEST(ExtFailures, AProgramThatIsNoTargetFailsTheHandshakeAndIsClosed) {
    extlink::testing::FakeTarget target([](extlink::testing::Peer &p) {
        p.read(8);
        // Eight bytes like the header of a proper answer, but starting with 3 where connResponse
        // starts with 1, so the kind of message is what is wrong, not its length.
        p.send({3, 0, 0, 8, 0, 0, 0, 0});
        // Keeps the connection open until the command closes it, so the failure comes from the
        // wrong answer and not from a lost peer.
        p.awaitClose();
    });
    const std::string where = "127.0.0.1 port " + std::to_string(target.port());
    exttest::Run r = exttest::ext(kLoopback, {"--target", "127.0.0.1", "--port", std::to_string(target.port())});
    target.finish();
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.status, 1);
    // No "connected" line may appear, yet the close is reported, because the TCP connection
    // existed although the handshake failed.
    EXPECT_EQ(r.out, "veltrane: closed the connection to " + where + "\n");
    EXPECT_EQ(r.err, "veltrane: connect to " + where + " failed: the program on " + where +
                         " answered the handshake with another message: it is no external-mode target (tgtlink: Did "
                         "not get CONN_RESPONSE from target.)\n");
}

}  // namespace
