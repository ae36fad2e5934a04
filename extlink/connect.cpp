// The connect action: sockets library, target name, verbosity, port, lookup, TCP
// connection, then the handshake.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "extlink/actions.h"
#include "extlink/messages.h"

namespace extlink {

namespace {

constexpr std::size_t kLocalNameSize = 256;
constexpr int kLowestPort = 256;
constexpr int kHighestPort = 65535;
constexpr const char *kNoHeapForName = "Not enough heap space to hold host name.";

static_assert(sizeof(sockaddr_in) == 16, "the link connects with a 16-byte address");

// Ends the sockets library start-up held for a connection the action gave up.
void endLibrary(LinkState &link) {
    if (link.libraryStarted) {
        wsock::WSACleanup();
        link.libraryStarted = false;
    }
}

// Ends this action's own start-up (not yet handed to LinkState), then raises the
// text (does not return).
[[noreturn]] void raise(const char *text) {
    wsock::WSACleanup();
    plxErrMsgTxt(text);
    std::abort();  // a host whose plxErrMsgTxt returns breaks its contract
}

// A real 1-by-1 double, truncated toward zero; false for anything else.
bool realScalar(const hxArray *a, double *truncated) {
    if (!hxIsNumeric(a) || hxIsComplex(a) || hxIsSparse(a) || !hxIsDouble(a) ||
        hxGetM(a) != 1 || hxGetN(a) != 1)
        return false;
    const double *pr = hxGetPr(a);
    if (!pr) return false;
    *truncated = std::trunc(*pr);
    return true;
}

// The target name in host memory that lives until the call ends.
char *targetName(int nrhs, const hxArray *prhs[]) {
    if (nrhs < 1) {
        auto *name = static_cast<char *>(hxCalloc(kLocalNameSize, 1));
        if (!name) raise(kNoHeapForName);
        // One byte short of the buffer, so that a cut name stays terminated.
        if (gethostname(name, kLocalNameSize - 1) != 0) {
            plxPrintf("host: %s\n", name);
            raise("Could not get local host name.");
        }
        return name;
    }
    const std::size_t size = hxGetM(prhs[0]) * hxGetN(prhs[0]) + 1;
    auto *name = static_cast<char *>(hxCalloc(size, 1));
    if (!name) raise(kNoHeapForName);
    if (hxGetString(prhs[0], name, size) != 0) raise("Could not convert string data.");
    return name;
}

int verbosityArgument(int nrhs, const hxArray *prhs[]) {
    if (nrhs < 2) return 0;
    double v;
    if (!realScalar(prhs[1], &v) || (v != 0 && v != 1))
        raise("Second argument, verbosity, must be 1 or 0.");
    return static_cast<int>(v);
}

int portArgument(int nrhs, const hxArray *prhs[]) {
    if (nrhs < 3) return kDefaultPort;
    double v;
    if (!realScalar(prhs[2], &v) || !(v >= kLowestPort && v <= kHighestPort))
        raise("Third argument, TCP port, must be in the range 256 to 65535.");
    return static_cast<int>(v);
}

// Makes the socket one the link can use:
// - every wait on it bounded by kWaitLimitSeconds: its sends and receives, and on
//   this system its connect too;
// - each send on its way at once (TCP_NODELAY). A P_DOWNLOAD is two sends, header
//   then payload; otherwise the payload would wait until the target acknowledged the
//   header, which a target delays (by 40 ms on Linux) since it has nothing to answer
//   before the payload is in.
bool prepareSocket(wsock::SOCKET s) {
    const timeval limit{kWaitLimitSeconds, 0};
    const int on = 1;
    return ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
           ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 &&
           ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

}  // namespace

int connectAction(LinkState &link, ExternalSim &sim, int nrhs, const hxArray *prhs[]) {
    char *message = sim.message;
    wsock::WSADATA data;
    if (wsock::WSAStartup(wsock::kVersion11, &data) != 0)
        return fail(message, "WSAStartup() call failed.\n");

    const char *name = targetName(nrhs, prhs);
    const int verbosity = verbosityArgument(nrhs, prhs);
    // A connect refused below leaves the open connection's verbosity as it was.
    if (!link.ready) link.verbosity = verbosity;
    const int port = portArgument(nrhs, prhs);

    if (link.ready) {
        wsock::WSACleanup();
        return fail(message,
                    "A connection to the real-time target is already open. Close it before "
                    "connecting again.\n");
    }
    // What a failed handshake kept goes before the new connection takes its place.
    releaseLink(link);
    link.libraryStarted = true;

    const hostent *host = wsock::gethostbyname(name);
    if (!host) {
        endLibrary(link);
        return fail(message, "gethostbyname() call failed.\n");
    }
    sockaddr_in address{};
    address.sin_family = static_cast<sa_family_t>(host->h_addrtype);
    address.sin_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&address.sin_addr, host->h_addr_list[0],
                std::min(static_cast<std::size_t>(host->h_length), sizeof address.sin_addr));

    if (link.verbosity == 1) {
        plxPrintf("target name       : %s\n", host->h_name);
        plxPrintf("target IP address : %s\n", inet_ntoa(address.sin_addr));
        plxPrintf("target TCP port   : %d\n", ntohs(address.sin_port));
    }

    link.sock = ::socket(AF_INET, SOCK_STREAM, 0);
    if (link.sock != wsock::INVALID_SOCKET && !prepareSocket(link.sock)) {
        wsock::closesocket(link.sock);
        link.sock = wsock::INVALID_SOCKET;
    }
    if (link.sock == wsock::INVALID_SOCKET) {
        endLibrary(link);
        return fail(message, "socket() call failed.\n");
    }
    if (::connect(link.sock, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // A blocking connect reports a wait that ran out as still in progress.
        const bool timedOut = errno == EINPROGRESS;
        wsock::closesocket(link.sock);
        link.sock = wsock::INVALID_SOCKET;
        endLibrary(link);
        fail(message,
             "Unable to establish a TCP connection to the real-time target with "
             "network name '%s'. Verify that your real-time target is serving on "
             "port '%d'.\n",
             host->h_name, port);
        return timedOut ? addTimedOut(message) : -1;
    }
    return handshake(link, sim.paramCount, sim.checksum, message);
}

void runActions(LinkState &link, ExternalSim &sim, int nrhs, const hxArray *prhs[]) {
    uint32_t pending = sim.actionBits;
    // One bit per step: the loop ends after at most 32 steps.
    for (unsigned p = 0; pending != 0 && p < 32; ++p) {
        if (sim.status != 0) return;
        const uint32_t bit = pending & (1u << p);
        switch (bit) {
        case EXTSIM_ACTION_CONNECT:
            sim.status = connectAction(link, sim, nrhs, prhs);
            if (sim.status == 0)
                sim.status = downloadParameters(link, sim.paramCount, sim.paramValues,
                                                sim.downloadCount, sim.downloadIndices,
                                                sim.message);
            break;
        case EXTSIM_ACTION_DOWNLOAD:
            sim.status = downloadParameters(link, sim.paramCount, sim.paramValues,
                                            sim.downloadCount, sim.downloadIndices, sim.message);
            break;
        case EXTSIM_ACTION_CLOSE:
            sim.status = closeLink(link, sim.message);
            break;
        default:
            break;
        }
        pending &= ~(1u << p);
    }
}

}  // namespace extlink
