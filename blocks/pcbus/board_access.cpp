// The switch, the notes and the register access of the PC-bus blocks.
#include "blocks/pcbus/board_access.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "blocks/pcbus/checks.h"
#include "blocks/pcbus/registers.h"
#include "portio/portio.h"

namespace pcbus {

namespace {

constexpr uint32_t kPortMask = 0xFFFF;  // a port number is the low 16 bits of base + offset
// One more than the highest port number, so kPortSpace - first is at least 1 and the first range
// is never empty.
constexpr unsigned kPortSpace = 0x10000;

}  // namespace

uint16_t registerPort(uint32_t base, unsigned offset) {
    // The unsigned sum may itself wrap at 2^32 without changing the port, since 2^32 is a multiple
    // of 0x10000: base 0xFFFFFFFF with offset 1 gives port 0.
    return static_cast<uint16_t>((base + offset) & kPortMask);
}

bool hardwareAccessOff(const BlockRecord *S, int index) { return ssGetParamInt(S, index) == kSwitchOff; }

bool hardwareAccessOn(const BlockRecord *S, int index) { return ssGetParamInt(S, index) == kSwitchOn; }

void printNote(const BlockRecord *S, const char *block, bool on) {
    if (on) plxPrintf("\n%s: Hardware Access Enabled\n", block);
    else if (ssGetCallContext(S) == PLX_CONTEXT_SIMULATION)
        plxPrintf("\n%s: Hardware Access Disabled\n", block);
}

bool acquireBoard(BlockRecord *S, const char *block, uint32_t base) {
    const unsigned first = registerPort(base, 0);
    // Registers past port 0xFFFF wrap round to port 0: two ranges then.
    const unsigned head = std::min(pcbus::reg::kRegisterCount, kPortSpace - first);
    int result = pioAcquire(first, head);
    // With base 0xFFFA, head is 6: the first call covers 0xFFFA..0xFFFF and this one ports 0..5.
    if (result == 0 && head < pcbus::reg::kRegisterCount)
        result = pioAcquire(0, pcbus::reg::kRegisterCount - head);
    if (result == 0) return true;
    // Copied before the calls that build the message, which may change errno.
    const int reason = errno;
    setMessage(S, "%s: no access to I/O ports 0x%x..0x%x: %s", block, first,
               static_cast<unsigned>(registerPort(base, pcbus::reg::kRegisterCount - 1)), std::strerror(reason));
    return false;
}

void writeRegister(uint32_t base, unsigned offset, uint8_t value) {
    // Permission is not checked here; acquireBoard must have succeeded for the same base first.
    pioWriteByte(registerPort(base, offset), value);
}

uint8_t readRegister(uint32_t base, unsigned offset) { return pioReadByte(registerPort(base, offset)); }

int32_t activeChannels(const BlockRecord *S, int index, int32_t portWidth, int32_t boardChannels) {
    // Number 4 on a port of width 1 and a board of 2 channels gives 1; a negative Number gives 0.
    return std::max(0, std::min({ssGetParamInt(S, index), portWidth, boardChannels}));
}

int32_t inputWidth(const BlockRecord *S) {
    const InputPortInfo *in = S->inputPorts;
    // Null storage or a negative width gives 0, which activeChannels turns into no channels.
    return in && in->signalPtrs ? std::max(0, in->width.value) : 0;
}

int32_t outputWidth(const BlockRecord *S) {
    const OutputPortInfo *out = S->outputPorts;
    return out && out->signal ? std::max(0, out->width.value) : 0;
}

}  // namespace pcbus
