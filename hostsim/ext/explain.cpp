// One table from the link's texts (their start, line breaks made blanks) to plain
// words.
#include "hostsim/ext/explain.h"

#include <string_view>

namespace hostsim::ext {

namespace {

// Recognises a failure of the link by how its message starts. Both public functions go through
// find, so the words shown and the answer about the connection always come from the same table
// entry. They differ when nothing matches: explain returns the message untouched, while
// connectionMade answers true.
struct Explanation {
    const char *start;  // how the link's text starts
    bool connected;     // a connect that failed this way had made its TCP connection
    const char *words;  // %T stands for the target ("localhost port 17725")
};

// The first match wins. No start here is the beginning of another, so the order is free at
// present; a new entry that extends an existing start must stand before it, or it would never be
// reached.
const Explanation kExplanations[] = {
    {"WSAStartup() call failed.", false, "the sockets library did not start"},
    {"gethostbyname() call failed.", false, "no address is known for the target name in %T"},
    {"socket() call failed.", false, "the system gave no socket for the connection"},
    {"Unable to establish a TCP connection", false,
     "no target is serving on %T: start the target (tgtsim --model MODEL) or give its --target and --port"},
    {"send() call failed on CONNECTION.", true, "the target on %T closed the connection before the handshake"},
    {"recv() call failed on CONN_RESPONSE.", true,
     "the target on %T did not answer the handshake (it closed the connection or sent too little)"},
    {"Did not get CONN_RESPONSE from target.", true,
     "the program on %T answered the handshake with another message: it is no external-mode target"},
    {"Target float size of", true, "the target on %T announces a real type the link does not support (4 or 8 bytes)"},
    {"Not enough heap space to hold parameter array.", true, "there is not enough memory for the parameter vector"},
    {"Model CHECKSUM mismatch, update target code image.", false,
     "the target runs another build of this model: generate its code again (veltrane kgx) and restart the target"},
    {"send() call failed on P_DOWNLOAD.", true,
     "the target on %T took no more data: it closed the connection or stopped during the download"},
    {"recv() call failed on PDL_RESPONSE.", true,
     "the target on %T did not confirm the download: it closed the connection or stopped"},
    {"Did not get PDL_RESPONSE from target.", true,
     "the target on %T did not take the download: a block refused a value (tgtsim's log gives the block's message) "
     "or the target answered with another message"},
    {"No connection to the real-time target is open.", false, "no connection to the target is open"},
    {"send() call failed on CLOSE.", false, "the target on %T had already closed the connection"},
};

// Only the start is compared, so a message may carry details after it, as one beginning "Target
// float size of" can. The result points into the constant table and needs no release; null means
// no entry fits.
const Explanation *find(const std::string &linkMessage) {
    for (const Explanation &e : kExplanations)
        if (std::string_view(linkMessage).starts_with(e.start)) return &e;
    return nullptr;
}

}  // namespace

std::string explain(const std::string &linkMessage, const Target &target) {
    const Explanation *e = find(linkMessage);
    if (!e) return linkMessage;
    std::string words = e->words;
    // Some entries have no %T, hence the test against npos. Only the first one is replaced, so an
    // entry may hold one at most. For localhost and port 17725, "the target on %T" becomes "the
    // target on localhost port 17725".
    if (std::size_t at = words.find("%T"); at != std::string::npos) words.replace(at, 2, target.text());
    return words + " (tgtlink: " + linkMessage + ")";
}

bool connectionMade(const std::string &linkMessage) {
    const Explanation *e = find(linkMessage);
    // A text the table does not know came after the connection was made.
    return e ? e->connected : true;
}

}  // namespace hostsim::ext
