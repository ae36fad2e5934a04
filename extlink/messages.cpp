// handshake, downloadParameters and closeLink: the link's side of the external-mode
// exchanges (see messages.h and wire.h).
#include "extlink/messages.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "host/extsim.h"
#include "host/hx.h"

namespace extlink {

namespace {

// Texts raised from more than one place.
constexpr const char *kConnResponseRecvFailed = "recv() call failed on CONN_RESPONSE.\n";
constexpr const char *kDownloadSendFailed =
    "send() call failed on P_DOWNLOAD.\nEnsure target is still running\n";

template <typename... Args>
void progress(const LinkState &link, const char *format, Args... args) {
    if (link.verbosity == 1) plxPrintf(format, args...);
}

int sendHeader(LinkState &link) { return wsock::send(link.sock, link.header, kHeaderSize, 0); }

int receiveHeader(LinkState &link) { return wsock::recv(link.sock, link.header, kHeaderSize, 0); }

// Fails with the text of a send or recv that did not move what it should have, given
// the call's result: with the reason when its wait for the target ran out.
int transferFailed(char *message, int result, const char *text) {
    fail(message, "%s", text);
    if (result == wsock::SOCKET_ERROR && wsock::WSAGetLastError() == wsock::WSAETIMEDOUT)
        return addTimedOut(message);
    return -1;
}

// Payload bytes filled and handed to the socket at a time: the target reads one slice
// while the next is filled. Measured on loopback with 1,000,000 parameters: 1 MB
// slices are faster than 512 KB (more wake-ups) and 2 MB, and 15% faster than filling
// the whole buffer before the first send.
constexpr std::size_t kSliceBytes = std::size_t{1} << 20;

// The first list position whose index is outside 0 to paramCount - 1, or -1. The
// whole list is checked in one pass without early exit, which the compiler vectorises
// (at -O3), since it ORs words, not bools; only a bad list is searched again for its
// first bad entry. Its pass over the list costs about 6% of a 1,000,000-entry download.
int32_t firstIndexOutside(const int32_t *indices, int32_t count, int32_t paramCount) {
    const auto limit = static_cast<uint32_t>(paramCount > 0 ? paramCount : 0);
    uint32_t outside = 0;
    for (int32_t k = 0; k < count; ++k) outside |= static_cast<uint32_t>(indices[k]) >= limit ? 1u : 0u;
    if (!outside) return -1;
    for (int32_t k = 0; k < count; ++k)
        if (static_cast<uint32_t>(indices[k]) >= limit) return k;
    return -1;
}

// Fills the entries of list positions first to first + count - 1 into their place in
// the buffer.
void fillEntries(LinkState &link, const double *paramValues, int32_t first, int32_t count,
                 const int32_t *downloadIndices) {
    unsigned char *at =
        link.paramBuffer + static_cast<std::size_t>(first) * static_cast<std::size_t>(link.entrySize());
    const bool swap = link.swapBytes;
    const int32_t end = first + count;
    if (link.realSize == 8) {
        for (int32_t k = first; k < end; ++k, at += kEntrySizeDouble) {
            const int32_t index = downloadIndices[k];
            putU32(at, static_cast<uint32_t>(index), swap);
            putDouble(at + kIndexSize, &paramValues[index], swap);
        }
    } else {
        for (int32_t k = first; k < end; ++k, at += kEntrySizeSingle) {
            const int32_t index = downloadIndices[k];
            putU32(at, static_cast<uint32_t>(index), swap);
            putSingle(at + kIndexSize, paramValues[index], swap);
        }
    }
}

}  // namespace

int fail(char *message, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, EXTSIM_MESSAGE_SIZE, format, args);
    va_end(args);
    return -1;
}

int addTimedOut(char *message) {
    const std::size_t used = std::strlen(message);
    std::snprintf(message + used, EXTSIM_MESSAGE_SIZE - used,
                  "The wait for the target timed out after %d s.\n", kWaitLimitSeconds);
    return -1;
}

int handshake(LinkState &link, int32_t paramCount, const uint32_t *checksum, char *message) {
    link.header[kKindByte] = CONNECTION;
    progress(link, "sending CONNECTION message.\n");
    if (const int n = sendHeader(link); n != kHeaderSize)
        return transferFailed(message, n, "send() call failed on CONNECTION.\n");

    if (const int n = receiveHeader(link); n != kHeaderSize)
        return transferFailed(message, n, kConnResponseRecvFailed);
    if (link.header[kKindByte] != CONN_RESPONSE)
        return fail(message, "Did not get CONN_RESPONSE from target.\n");

    const bool bigEndian = link.header[kByteOrderByte] != 0;
    const int realSize = link.header[kRealSizeByte];
    progress(link, "got CONN_RESPONSE message.\n");
    progress(link, "host   endian mode      : %s\n", "Little");
    progress(link, "target endian mode      : %s\n", bigEndian ? "Big" : "Little");
    progress(link, "target real size(bytes) : %d\n", realSize);

    std::size_t entrySize;
    if (realSize == 8)
        entrySize = kEntrySizeDouble;
    else if (realSize == 4)
        entrySize = kEntrySizeSingle;
    else
        return fail(message, "Target float size of %d bytes is not supported.\n", realSize);
    // A negative count asks for a buffer that no allocation can give, as does a count
    // whose bytes exceed the address space of a 32-bit build.
    unsigned char *buffer = nullptr;
    if (paramCount >= 0 && static_cast<std::size_t>(paramCount) <= SIZE_MAX / entrySize) {
        const std::size_t bytes = static_cast<std::size_t>(paramCount) * entrySize;
        buffer = new (std::nothrow) unsigned char[bytes ? bytes : 1];
    }
    if (!buffer) return fail(message, "Not enough heap space to hold parameter array.\n");
    link.realSize = realSize;
    link.paramBuffer = buffer;
    link.bufferEntries = paramCount;

    plxLock();
    link.locked = true;
    link.swapBytes = bigEndian;

    unsigned char block[kChecksumSize];
    if (const int n = wsock::recv(link.sock, block, sizeof block, 0); n != kChecksumSize)
        return transferFailed(message, n, kConnResponseRecvFailed);
    // Without the model's words there is nothing to prove; like the failures above,
    // this keeps the connection for the close action.
    if (!checksum) return fail(message, "The record carries no model checksum.\n");
    bool equal = true;
    for (int w = 0; w < kChecksumWords; ++w)
        equal = equal && getU32(block + 4 * w, link.swapBytes) == checksum[w];
    if (equal) {
        link.ready = true;
        return 0;
    }
    closeLink(link, message);
    return fail(message, "Model CHECKSUM mismatch, update target code image.\n");
}

int downloadParameters(LinkState &link, int32_t paramCount, const double *paramValues,
                       int32_t downloadCount, const int32_t *downloadIndices, char *message) {
    if (!link.ready)
        return fail(message,
                    "No connection to the real-time target is open. Connect before "
                    "downloading parameters.\n");
    if (downloadCount < 0 || downloadCount > link.bufferEntries)
        return fail(message,
                    "Download count %d is outside 0 to %d, the parameter count of the "
                    "connected model.\n",
                    downloadCount, link.bufferEntries);
    if (downloadCount > 0 && (!paramValues || !downloadIndices))
        return fail(message,
                    "Download of %d parameters without a parameter vector or download "
                    "list.\n",
                    downloadCount);
    if (const int32_t k = firstIndexOutside(downloadIndices, downloadCount, paramCount); k >= 0)
        return fail(message,
                    "Download index %d at list position %d is outside the parameter vector of "
                    "%d elements.\n",
                    downloadIndices[k], k, paramCount);
    const long long payload = static_cast<long long>(downloadCount) * link.entrySize();
    if (payload > INT32_MAX)
        return fail(message,
                    "Download of %d parameters needs %lld payload bytes, more than one "
                    "P_DOWNLOAD message carries (%d).\n",
                    downloadCount, payload, INT32_MAX);

    progress(link, "sending P_DOWNLOAD message.\n");
    link.header[kKindByte] = P_DOWNLOAD;
    putU32(link.header + kPayloadSizeAt, static_cast<uint32_t>(payload), link.swapBytes);
    if (const int n = sendHeader(link); n != kHeaderSize)
        return transferFailed(message, n, kDownloadSendFailed);

    if (link.verbosity == 1) {
        for (int32_t k = 0; k < downloadCount; ++k)
            plxPrintf("parm[%d] = %f\n", downloadIndices[k], paramValues[downloadIndices[k]]);
    }
    // The buffer is filled and sent slice by slice: the same byte stream, but the
    // target reads one slice while the next is filled. A blocking send may accept
    // part of a slice; each call moves on by what the last one took, and a call that
    // takes nothing is a failure, so the loop ends.
    const std::size_t entrySize = static_cast<std::size_t>(link.entrySize());
    const auto sliceEntries = static_cast<int32_t>(kSliceBytes / entrySize);
    std::size_t sent = 0;
    for (int32_t first = 0; first < downloadCount; first += sliceEntries) {
        const int32_t count = std::min(sliceEntries, downloadCount - first);
        fillEntries(link, paramValues, first, count, downloadIndices);
        const std::size_t end = static_cast<std::size_t>(first + count) * entrySize;
        while (sent < end) {
            const int n = wsock::send(link.sock, link.paramBuffer + sent, end - sent, 0);
            if (n <= 0) return transferFailed(message, n, kDownloadSendFailed);
            sent += static_cast<std::size_t>(n);
        }
    }

    if (const int n = receiveHeader(link); n != kHeaderSize)
        return transferFailed(message, n,
                              "recv() call failed on PDL_RESPONSE.\nEnsure target is still running\n");
    if (link.header[kKindByte] != PDL_RESPONSE)
        return fail(message, "Did not get PDL_RESPONSE from target.\n");
    progress(link, "got PDL_RESPONSE message.\n");
    return 0;
}

int closeLink(LinkState &link, char *message) {
    if (link.sock != wsock::INVALID_SOCKET) {
        progress(link, "sending CLOSE message.\n");
        link.header[kKindByte] = CLOSE;
        if (const int n = sendHeader(link); n != kHeaderSize)
            transferFailed(message, n, "send() call failed on CLOSE.\nEnsure target is still running\n");
    }
    releaseLink(link);
    return 0;
}

void releaseLink(LinkState &link) {
    delete[] link.paramBuffer;
    link.paramBuffer = nullptr;
    link.bufferEntries = 0;
    if (link.locked) {
        plxUnlock();
        link.locked = false;
    }
    if (link.sock != wsock::INVALID_SOCKET) {
        wsock::closesocket(link.sock);
        link.sock = wsock::INVALID_SOCKET;
    }
    if (link.libraryStarted) {
        wsock::WSACleanup();
        link.libraryStarted = false;
    }
    link.ready = false;
}

}  // namespace extlink
