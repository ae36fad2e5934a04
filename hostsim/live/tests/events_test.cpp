// The texts of the live page's event stream.
#include "hostsim/live/events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hostsim::live {
namespace {

// Compares the event stream's texts character by character, since the page's script has to parse
// them. Each event is an "event:" line, one "data:" line of JSON and a blank line that ends it.
// The helpers for strings and numbers are tested on their own as well.
TEST(Events, SamplesCarryEachRecordsLoggerStepTimeAndValues) {
    sim::SampleRows rows;
    rows.values = {1.5, -0.25, 3, std::numeric_limits<double>::quiet_NaN()};
    // The last two numbers of a row are its logger and where its values start in rows.values: the
    // second row, logger 1, starts at 2 and so gets 3 and the NaN, written as null because JSON
    // has no NaN.
    rows.rows = {{7, 3, 0.003, 1000.5, 0, 0}, {8, 3, 0.003, 1000.5, 1, 2}};
    std::string out;
    appendSamplesEvent(out, rows, 2);
    EXPECT_EQ(out,
              "event: samples\ndata: {\"first\":7,\"lost\":2,\"rows\":"
              "[[0,3,0.003,1000.5,1.5,-0.25],[1,3,0.003,1000.5,3,null]]}\n\n");
}

TEST(Events, NamesAreJsonStringsOnOneLine) {
    std::string out;
    appendJsonString(out, "a \"b\" \\ c\nd\x01");
    EXPECT_EQ(out, "\"a \\\"b\\\" \\\\ c\\u000ad\\u0001\"");
    // The functions append, so the text is emptied before the next one.
    out.clear();
    appendParamEvent(out, "wave.amplitude[0]", 1e-05, 1435);
    EXPECT_EQ(out, "event: param\ndata: {\"name\":\"wave.amplitude[0]\",\"value\":1e-05,\"step\":1435}\n\n");
}

TEST(Events, NumbersReadBackExactlyAndInfinityIsNull) {
    const struct {
        double value;
        const char *text;
    } cases[] = {{0.1, "0.1"}, {2.5157078599138973, "2.5157078599138973"}, {-0.0, "-0"},
                 {HUGE_VAL, "null"}, {-HUGE_VAL, "null"}, {1e300, "1e+300"}};
    // Finite values take a short text that reads back as the same double, and -0.0 keeps its sign.
    for (const auto &c : cases) {
        std::string out;
        appendJsonNumber(out, c.value);
        EXPECT_EQ(out, c.text);
    }
}

TEST(Events, ModelListsLoggersAndParameters) {
    // A logger has a unit of its own only when its columns share one: "scope" gets V, "mixed" gets
    // an empty text, while each column's label still names its unit.
    std::vector<sim::LoggerInfo> loggers = {{"scope", {"set", "read back"}, {"V", "V"}, false},
                                            {"irq", {"n"}, {""}, true},
                                            {"mixed", {"dac", "bit"}, {"V", ""}, false}};
    tuning::ParameterVector parameters = {{"wave.amplitude[0]", 0, 0, "amplitude", 0, 2.5}};
    std::string out;
    appendModelEvent(out, "loopback", 0.001, loggers, parameters, {"the peak value"});
    EXPECT_EQ(out,
              "event: model\ndata: {\"name\":\"loopback\",\"step\":0.001,\"loggers\":["
              "{\"name\":\"scope\",\"unit\":\"V\",\"called\":false,\"columns\":[\"set (V)\",\"read back (V)\"]},"
              "{\"name\":\"irq\",\"unit\":\"\",\"called\":true,\"columns\":[\"n\"]},"
              "{\"name\":\"mixed\",\"unit\":\"\",\"called\":false,\"columns\":[\"dac (V)\",\"bit\"]}],"
              "\"parameters\":[{\"name\":\"wave.amplitude[0]\",\"title\":\"the peak value\",\"value\":2.5}]}\n\n");
}

}  // namespace
}  // namespace hostsim::live
