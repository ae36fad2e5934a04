// A host that defines the three port calls itself: every PC-bus plug-in loaded here
// binds to this program's pioAcquire, pioWriteByte and pioReadByte, not to those of
// libportio.so (loaded all the same, as the plug-ins' needed library). The calls
// record what the blocks do, in order with what they print, so the tests also see
// that permission comes before the first access, where a wrapped base address
// puts the registers, and what a refusal leaves.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "blocks/vme/tests/vme_testing.h"
#include "boardsim/board.h"

using vmetest::P;

namespace {

std::vector<std::string> events;   // what the host saw, in order
std::map<unsigned, uint8_t> portValues;  // what a read of a port returns (else 0)
int refuseWith = 0;                // errno of a refused pioAcquire; 0 grants

// What the block printed before this point, as one event.
void takePrinted() {
    std::string text = hostsim::takeOutput();
    if (!text.empty()) events.push_back("print " + text);
}

std::string hex(const char *format, unsigned a, unsigned b) {
    char text[48];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

extern "C" int pioAcquire(unsigned first, unsigned count) {
    takePrinted();
    events.push_back(hex("acquire 0x%x %u", first, count));
    if (!refuseWith) return 0;
    errno = refuseWith;
    return -1;
}

extern "C" void pioWriteByte(unsigned short port, unsigned char value) {
    takePrinted();
    events.push_back(hex("w 0x%x 0x%02x", port, value));
}

extern "C" unsigned char pioReadByte(unsigned short port) {
    takePrinted();
    const uint8_t value = portValues.count(port) ? portValues[port] : 0;
    events.push_back(hex("r 0x%x 0x%02x", port, value));
    return value;
}

namespace {

struct HostPorts : ::testing::Test {
    void SetUp() override {
        events.clear();
        portValues.clear();
        refuseWith = 0;
        hostsim::takeOutput();
    }
    std::vector<std::string> seen() {
        takePrinted();
        return std::exchange(events, {});
    }
};

// libportio's own board, reached the way a host that links the library reaches it;
// the library is there as the plug-ins' needed library.
boardsim::Board &libportioBoard() {
    vmetest::plugin("pbvo");
    void *lib = dlopen("libportio.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(lib, nullptr) << "libportio.so is not loaded: " << dlerror();
    auto board = reinterpret_cast<boardsim::Board &(*)()>(dlsym(lib, "_ZN8boardsim12processBoardEv"));
    EXPECT_NE(board, nullptr);
    EXPECT_NE(dlsym(lib, "pioWriteByte"), reinterpret_cast<void *>(&pioWriteByte));
    dlclose(lib);
    return board();
}

TEST_F(HostPorts, EveryPlugInUsesTheHostsPortCalls) {
    struct Case {
        const char *name;
        vmetest::Params params;
        std::vector<std::string> start, step;
    };
    const Case cases[] = {
        {"pbvo", {"0x300", P::Row({0, 5}), 5, 0, 1, 0.001, 1},
         {"acquire 0x300 12", "w 0x304 0xf0", "w 0x305 0xff", "print \npbvo: Hardware Access Enabled\n"},
         {"acquire 0x300 12", "w 0x304 0x00", "w 0x305 0x00"}},
        {"pbbo", {"0x300", P::Row({1, 3}), 5, 0, 1, 0.001, 1},
         {"acquire 0x300 12", "w 0x303 0x01", "print \npbbo: Hardware Access Enabled\n"},
         {"acquire 0x300 12", "w 0x303 0x00"}},
        {"pbvi", {"0x300", P::Row({-5, 5}), 100, 2, 0.001, 1},
         {"acquire 0x300 12", "w 0x30b 0x02", "w 0x302 0x10", "print \npbvi: Hardware Access Enabled\n"},
         {"acquire 0x300 12", "w 0x300 0x00", "r 0x308 0x00", "r 0x300 0x00", "r 0x301 0x00",
          "w 0x300 0x00", "r 0x308 0x00", "r 0x300 0x00", "r 0x301 0x00"}},
        {"pbbi", {"0x300", 2, 0.001, 1},
         {"print \npbbi: Hardware Access Enabled\n"},
         {"acquire 0x300 12", "r 0x303 0x00"}},
    };
    boardsim::Board &theirs = libportioBoard();
    theirs.setLogging(true);
    theirs.clearLog();
    for (const Case &c : cases) {
        vmetest::Block blk(c.name, c.params);
        ASSERT_EQ(blk.h->error(), nullptr) << c.name;
        EXPECT_EQ(seen(), std::vector<std::string>{}) << c.name << ": the set-up touches no port";
        EXPECT_EQ(blk.flag(117), "") << c.name;
        EXPECT_EQ(seen(), c.start) << c.name;
        EXPECT_EQ(blk.flag(104), "") << c.name;
        EXPECT_EQ(seen(), c.step) << c.name;
        EXPECT_EQ(blk.flag(107), "") << c.name;
        seen();
    }
    EXPECT_TRUE(theirs.log().empty()) << "libportio's board was reached";
    theirs.setLogging(false);
}

TEST_F(HostPorts, ARefusalLeavesTheSystemsReasonAndNoAccess) {
    refuseWith = EPERM;
    vmetest::Block blk("pbvo", {"0x300", P::Row({0, 5}), 1, 2, 2, 0.001, 1});
    const std::string refusal = std::string("pbvo: no access to I/O ports 0x300..0x30b: ") + std::strerror(EPERM);
    EXPECT_EQ(blk.flag(117), refusal);
    EXPECT_EQ(seen(), std::vector<std::string>{"acquire 0x300 12"});
    blk.h->clearError();
    refuseWith = 0;
    EXPECT_EQ(blk.flag(107), "");
    EXPECT_EQ(seen(), (std::vector<std::string>{"acquire 0x300 12", "w 0x304 0x60", "w 0x305 0x66",
                                                "w 0x306 0x60", "w 0x307 0x66"}));
}

// A register's port is the low 16 bits of base + offset: near the top of the port
// space the board's ports wrap round to 0, and permission is asked for both parts.
TEST_F(HostPorts, RegistersPastTheTopOfThePortSpaceWrapRound) {
    struct Case {
        const char *base;
        std::vector<std::string> start;
        const char *ports;  // as the refusal names them
    };
    const Case cases[] = {
        {"0xfffc", {"acquire 0xfffc 4", "acquire 0x0 8", "w 0x0 0x00", "w 0x1 0x80"}, "0xfffc..0x7"},
        {"-1", {"acquire 0xffff 1", "acquire 0x0 11", "w 0x3 0x00", "w 0x4 0x80"}, "0xffff..0xa"},
        {"0x10300", {"acquire 0x300 12", "w 0x304 0x00", "w 0x305 0x80"}, "0x300..0x30b"},
        {"0xfff4", {"acquire 0xfff4 12", "w 0xfff8 0x00", "w 0xfff9 0x80"}, "0xfff4..0xffff"},
    };
    for (const Case &c : cases) {
        vmetest::Block blk("pbvo", {c.base, P::Row({-10, 10}), 0, 0, 1, 0.001, 1});
        EXPECT_EQ(blk.flag(117), "") << c.base;
        std::vector<std::string> start = c.start;
        start.push_back("print \npbvo: Hardware Access Enabled\n");
        EXPECT_EQ(seen(), start) << c.base;

        refuseWith = EACCES;
        EXPECT_EQ(blk.flag(104), std::string("pbvo: no access to I/O ports ") + c.ports + ": " + std::strerror(EACCES))
            << c.base;
        refuseWith = 0;
        blk.h->clearError();
        EXPECT_EQ(blk.flag(107), "") << c.base;
        seen();
    }
}

}  // namespace
