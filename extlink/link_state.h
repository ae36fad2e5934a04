// LinkState: everything the link keeps between calls of its entry. One instance per
// loaded plug-in; the host keeps the plug-in loaded while a connection is open
// (plxLock from the handshake to the close), so the state outlives the calls.
#pragma once

#include <cstdint>

#include "extlink/winsock.h"
#include "extlink/wire.h"

namespace extlink {

// The longest the link waits for the target in one socket call (connect, send,
// recv). Past it the exchange fails, so that a target that stops answering never
// freezes the simulator.
constexpr int kWaitLimitSeconds = 10;

struct LinkState {
    wsock::SOCKET sock = wsock::INVALID_SOCKET;  // the connected TCP socket
    // Shared by every message sent and received; never cleared, so the bytes a sent
    // message gives no meaning repeat what the buffer last held.
    unsigned char header[kHeaderSize] = {};
    int32_t verbosity = 0;   // 1: progress lines through plxPrintf
    bool swapBytes = false;  // the target is big-endian
    int32_t realSize = 0;    // the target's real size: 4 or 8
    unsigned char *paramBuffer = nullptr;  // owned: room for bufferEntries entries
    int32_t bufferEntries = 0;             // the parameter count of the handshake

    // Which resources the link holds, so that none is used after its release or
    // released twice.
    bool libraryStarted = false;  // a WSAStartup not yet matched by WSACleanup
    bool locked = false;          // a plxLock not yet matched by plxUnlock
    bool ready = false;           // the handshake succeeded: downloads may be sent

    LinkState() = default;
    LinkState(const LinkState &) = delete;
    LinkState &operator=(const LinkState &) = delete;
    // When the plug-in is unloaded with a connection still open (a host that ignores
    // the lock, or the process ending), the buffer and the socket are not leaked.
    ~LinkState();

    int entrySize() const {
        return realSize == 8 ? static_cast<int>(kEntrySizeDouble)
                             : static_cast<int>(kEntrySizeSingle);
    }
};

// The plug-in's one state.
LinkState &linkState();

}  // namespace extlink
