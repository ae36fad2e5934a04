// The three exchanges of the external-mode link (handshake, parameter download and
// close) over the connected socket in LinkState. Each returns 0 or -1; on failure it
// leaves a NUL-terminated text in `message` (EXTSIM_MESSAGE_SIZE bytes). Progress
// lines go to plxPrintf when LinkState::verbosity is 1.
#pragma once

#include <cstdint>

#include "extlink/link_state.h"

namespace extlink {

// Right after the TCP connection is made: CONNECTION, CONN_RESPONSE with the
// target's byte order and real size, and the checksum check. On success the link is
// ready for downloads and the plug-in locked. A checksum mismatch closes the link;
// any other failure keeps what had been acquired until the close. A negative
// paramCount fails as an allocation that cannot be made; a null checksum fails once
// the target's checksum block is in.
int handshake(LinkState &link, int32_t paramCount, const uint32_t *checksum, char *message);

// Sends P_DOWNLOAD with the downloadCount parameters named by downloadIndices and
// waits for PDL_RESPONSE. paramValues has paramCount elements. A list the
// connection cannot carry (no ready connection, longer than the handshake's
// parameter count, an index outside paramValues) is refused before anything is sent.
int downloadParameters(LinkState &link, int32_t paramCount, const double *paramValues,
                       int32_t downloadCount, const int32_t *downloadIndices, char *message);

// Sends CLOSE (when a socket is open) and releases whatever the link holds: buffer,
// lock, socket, sockets library. Always 0; a failed CLOSE send leaves its text in
// `message`. With nothing held it does nothing.
int closeLink(LinkState &link, char *message);

// Releases whatever the link holds, in closeLink's order, without a word to the
// target and without printing: for the leftovers of a failed handshake that a new
// connect replaces.
void releaseLink(LinkState &link);

// Writes the formatted text into the message area and returns -1.
int fail(char *message, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Adds to the text in the message area that the call failed because its wait for the
// target ran out (kWaitLimitSeconds), and returns -1.
int addTimedOut(char *message);

}  // namespace extlink
