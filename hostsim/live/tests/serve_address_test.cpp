// --serve's value: [ADDRESS:]PORT.
#include "hostsim/live/serve_address.h"

#include <gtest/gtest.h>

namespace hostsim::live {
namespace {

// Checks both outcomes of reading the option's value: what is filled in when it is accepted, and
// the exact message when it is refused. Accepted cases cover both ends of the port range, with and
// without an address. Each case starts from a fresh ServeAddress, so nothing carries over from the
// one before.
TEST(ServeAddress, PortAloneIsLoopback) {
    const struct {
        const char *text;
        const char *address;
        int port;
    } cases[] = {
        {"0", "127.0.0.1", 0},
        {"8765", "127.0.0.1", 8765},
        {"65535", "127.0.0.1", 65535},
        {"127.0.0.1:8765", "127.0.0.1", 8765},
        {"192.168.7.2:0", "192.168.7.2", 0},
    };
    for (const auto &c : cases) {
        ServeAddress a;
        std::string error;
        // ASSERT ends the test here, as the fields below mean nothing after a refusal.
        ASSERT_TRUE(parseServeAddress(c.text, a, error)) << c.text << ": " << error;
        EXPECT_EQ(a.address, c.address);
        EXPECT_EQ(a.port, c.port);
    }
}

TEST(ServeAddress, RefusedWithWhatItNeeds) {
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"", "--serve needs [ADDRESS:]PORT with a port from 0 to 65535 (0: any free one), not ''"},
        {"65536", "--serve needs [ADDRESS:]PORT with a port from 0 to 65535 (0: any free one), not '65536'"},
        {"-1", "--serve needs [ADDRESS:]PORT with a port from 0 to 65535 (0: any free one), not '-1'"},
        {"80x", "--serve needs [ADDRESS:]PORT with a port from 0 to 65535 (0: any free one), not '80x'"},
        {"127.0.0.1:", "--serve needs [ADDRESS:]PORT with a port from 0 to 65535 (0: any free one), not '127.0.0.1:'"},
        {"localhost:80", "--serve needs an IPv4 address such as 127.0.0.1 before the port, not 'localhost'"},
        {":80", "--serve needs an IPv4 address such as 127.0.0.1 before the port, not ''"},
        {"0.0.0.0:80",
         "--serve needs the address of one of this machine's interfaces, not 0.0.0.0: requests are answered only "
         "when they name the address served"},
    };
    for (const auto &c : cases) {
        ServeAddress a;
        // Neither the default 0 nor a port in the table, so any write to `a.port` would show.
        a.port = 1234;
        std::string error;
        EXPECT_FALSE(parseServeAddress(c.text, a, error)) << c.text;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(a.port, 1234) << "left as it was";
    }
}

}  // namespace
}  // namespace hostsim::live
