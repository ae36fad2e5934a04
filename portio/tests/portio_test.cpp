// libportio: the backend choice and the simulated backend in this process, and in a
// child process with no I/O privilege (portio_probe) the environment variable and the
// real backend's refusal. This process fixes the simulated board before main runs;
// the real backend is only ever reached by the probe, which cannot succeed.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boardsim/board.h"
#include "hostsim/process.h"
#include "portio/portio.h"

namespace {

const bool simulatedBoardOnly = [] {
    if (pioSelectBackend(PIO_BACKEND_SIMULATED) != 0) std::abort();
    return true;
}();

boardsim::Board &freshBoard(const boardsim::BoardConfig &config = {}) {
    boardsim::Board &board = boardsim::processBoard();
    board.configure(config);
    board.setLogging(true);
    return board;
}

TEST(Portio, TheSimulatedBackendDrivesTheProcessBoard) {
    ASSERT_TRUE(simulatedBoardOnly);
    EXPECT_EQ(pioCurrentBackend(), PIO_BACKEND_SIMULATED);
    boardsim::BoardConfig config;
    config.digitalInputs = 0xA5;
    boardsim::Board &board = freshBoard(config);
    EXPECT_EQ(pioAcquire(0x300, 12), 0);
    pioWriteByte(0x304, 0xF0);
    pioWriteByte(0x305, 0xFF);
    EXPECT_EQ(pioReadByte(0x303), 0xA5);
    EXPECT_EQ(board.dacCode(0), 4095u);
    using D = boardsim::Access::Dir;
    EXPECT_EQ(board.log(), (std::vector<boardsim::Access>{
                               {0, 0x304, D::write, 0xF0}, {0, 0x305, D::write, 0xFF}, {0, 0x303, D::read, 0xA5}}));
}

TEST(Portio, AcquireChecksTheRangeAndHonoursTheBoardsRefusal) {
    freshBoard();
    struct Case {
        unsigned first, count;
        int result, error;
    };
    const Case cases[] = {
        {0x300, 12, 0, 0}, {0xFFF4, 12, 0, 0}, {0, 0x10000, 0, 0}, {0x300, 0, 0, 0}, {0x10000, 0, -1, EINVAL},
        {0xFFFF, 2, -1, EINVAL}, {0x10000, 1, -1, EINVAL}, {0, 0x10001, -1, EINVAL}, {1, 0xFFFFFFFFu, -1, EINVAL},
    };
    for (const Case &c : cases) {
        errno = 0;
        EXPECT_EQ(pioAcquire(c.first, c.count), c.result) << c.first << " " << c.count;
        if (c.result) {
            EXPECT_EQ(errno, c.error) << c.first << " " << c.count;
        }
    }
    boardsim::BoardConfig refusing;
    refusing.refuseErrno = EACCES;
    freshBoard(refusing);
    errno = 0;
    EXPECT_EQ(pioAcquire(0x300, 12), -1);
    EXPECT_EQ(errno, EACCES);
    freshBoard();
    EXPECT_EQ(pioAcquire(0x300, 12), 0);
    EXPECT_TRUE(boardsim::processBoard().log().empty()) << "acquiring touches no port";
}

TEST(Portio, TheBackendIsFixedByTheFirstAccess) {
    pioReadByte(0x300);
    errno = 0;
    EXPECT_EQ(pioSelectBackend(PIO_BACKEND_REAL), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(pioSelectBackend(PIO_BACKEND_SIMULATED), 0) << "the backend in use may be chosen again";
    errno = 0;
    EXPECT_EQ(pioSelectBackend(static_cast<PioBackend>(7)), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(pioCurrentBackend(), PIO_BACKEND_SIMULATED);
}

// The probe's findings for one choice of backend.
std::string probe(const std::string &environment, const std::string &argument = "") {
    hostsim::Environment env;
    env.emplace_back("PORTIO_BACKEND", environment);
    std::vector<std::string> argv{PORTIO_PROBE};
    if (!argument.empty()) argv.push_back(argument);
    hostsim::ProcessResult r = hostsim::runProcess(PORTIO_PROBE, argv, "", env);
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    return r.out;
}

// The refusal as the real backend meets it in a process without the privilege: both
// system calls refuse (EPERM; ENOSYS where the kernel has no port permission at all),
// no access is made (the probe would die of it), and the block reports the system's
// reason and prints no note.
TEST(Portio, TheRealBackendRefusedLeavesEveryPortAlone) {
    auto refused = [](int reason, const char *name) {
        return std::string("backend hw\n") +
               "acquire 0x300 12: -1 " + name + "\n"
               "acquire 0x1000 4: -1 " + name + "\n"
               "write 0x300: errno EPERM\n"
               "read 0x300: 0xff errno EPERM\n"
               "pbvo start: pbvo: no access to I/O ports 0x300..0x30b: " + std::strerror(reason) + "\n"
               "pbvo printed: \n"
               "board accesses: 0\n";
    };
    const std::string byEnvironment = probe("hw");
    const bool noPortPermission = byEnvironment.find("ENOSYS") != std::string::npos;
    const std::string expected = noPortPermission ? refused(ENOSYS, "ENOSYS") : refused(EPERM, "EPERM");
    EXPECT_EQ(byEnvironment, expected) << "chosen by the environment";
    EXPECT_EQ(probe("", "select-real"), expected) << "chosen by call";
    EXPECT_EQ(probe("sim", "select-real"), expected) << "the call wins over the environment";
}

TEST(Portio, TheEnvironmentChoosesWhenNoCallDid) {
    const std::string simulated =
        "backend sim\n"
        "acquire 0x300 12: 0\n"
        "acquire 0x1000 4: 0\n"
        "write 0x300: errno 0\n"
        "read 0x300: 0x00 errno 0\n"
        "pbvo start: none\n"
        "pbvo printed: \\npbvo: Hardware Access Enabled\\n\n"
        "board accesses: 6\n";
    EXPECT_EQ(probe(""), simulated) << "the default";
    EXPECT_EQ(probe("sim"), simulated);
    EXPECT_EQ(probe("hw", "select-sim"), simulated) << "the call wins over the environment";

    const std::string notUnderstood =
        "backend sim\n"
        "acquire 0x300 12: -1 EINVAL\n"
        "acquire 0x1000 4: -1 EINVAL\n"
        "write 0x300: errno EINVAL\n"
        "read 0x300: 0xff errno EINVAL\n"
        "pbvo start: pbvo: no access to I/O ports 0x300..0x30b: " +
        std::string(std::strerror(EINVAL)) +
        "\n"
        "pbvo printed: \n"
        "board accesses: 0\n";
    EXPECT_EQ(probe("HW"), notUnderstood);
    EXPECT_EQ(probe("simulated"), notUnderstood);
}

}  // namespace
