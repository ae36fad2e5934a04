// The plug-in's one LinkState, and what its end releases.
#include "extlink/link_state.h"

namespace extlink {

LinkState::~LinkState() {
    delete[] paramBuffer;
    if (sock != wsock::INVALID_SOCKET) wsock::closesocket(sock);
}

LinkState &linkState() {
    static LinkState state;
    return state;
}

}  // namespace extlink
