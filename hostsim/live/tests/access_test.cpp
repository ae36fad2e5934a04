// The live page's access checks: the token, its cookie, and the Host header.
#include "hostsim/live/access.h"

#include <gtest/gtest.h>

#include <set>

namespace hostsim::live {
namespace {

// Pins what the server's access checks rest on: making a token, comparing it, finding it in a
// Cookie header and matching the Host header. The functions are called directly, with no server
// running. Tables hold accepted and refused inputs side by side, and a failing case prints its
// input.
TEST(Token, Is32HexadecimalDigitsAndNewEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::string t = makeToken();
        EXPECT_EQ(t.size(), 32u);
        EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
        seen.insert(t);
    }
    // A set drops duplicates, so 20 entries mean that no two of the 20 tokens were equal.
    EXPECT_EQ(seen.size(), 20u);
}

TEST(Token, OnlyTheWholeTokenMatches) {
    const std::string t = "0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(sameToken(t, t));
    EXPECT_FALSE(sameToken("", t));
    EXPECT_FALSE(sameToken(t.substr(0, 31), t));
    EXPECT_FALSE(sameToken(t + "0", t));
    // These two have the right length and differ only in the first or the last digit.
    EXPECT_FALSE(sameToken("1123456789abcdef0123456789abcdef", t));
    EXPECT_FALSE(sameToken("0123456789abcdef0123456789abcdee", t));
    EXPECT_FALSE(sameToken("", ""));  // no token is never the token
}

TEST(Token, ReadFromItsCookieAmongOthers) {
    const struct {
        const char *header;
        const char *token;
    } cases[] = {
        {"veltrane_token=abc", "abc"},
        {"a=1; veltrane_token=abc; b=2", "abc"},
        {"a=1;veltrane_token=abc", "abc"},
        {"xveltrane_token=abc", ""},
        {"veltrane_tokens=abc", ""},
        {"veltrane_token", ""},
        {"", ""},
    };
    // The cookie's name must match whole, with or without a space after the semicolon. Where it is
    // not found the result is empty, which sameToken refuses.
    for (const auto &c : cases) EXPECT_EQ(tokenOfCookie(c.header), c.token) << c.header;
}

TEST(Host, NamesTheServedAddressOrLocalhostForLoopback) {
    const struct {
        const char *host;
        const char *address;
        int port;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:8765", "127.0.0.1", 8765, true},
        {"localhost:8765", "127.0.0.1", 8765, true},
        {"127.0.0.1:8766", "127.0.0.1", 8765, false},
        {"127.0.0.1", "127.0.0.1", 8765, false},
        {"127.0.0.1", "127.0.0.1", 80, true},
        {"localhost", "127.0.0.1", 80, true},
        {"rebound.example:8765", "127.0.0.1", 8765, false},
        {"localhost.rebound.example:8765", "127.0.0.1", 8765, false},
        {"", "127.0.0.1", 8765, false},
        {"192.168.7.2:8765", "192.168.7.2", 8765, true},
        {"localhost:8765", "192.168.7.2", 8765, false},
        {"127.0.0.1:8765", "192.168.7.2", 8765, false},
    };
    for (const auto &c : cases) EXPECT_EQ(hostAllowed(c.host, c.address, c.port), c.allowed) << c.host << " " << c.address;
}

}  // namespace
}  // namespace hostsim::live
