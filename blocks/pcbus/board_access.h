// How a PC-bus block reaches the board while a simulation runs: the hardware-access
// switch, the notes at the start of a run, port permission, and the registers
// through libportio.
//
// Permission comes before the first access of every callback that touches the board:
// pioAcquire for the board's twelve ports (no system call once granted). A refusal
// leaves "<block>: no access to I/O ports 0x<first>..0x<last>: <system reason>" in the
// error status (port numbers in lower-case hexadecimal, low 16 bits), and the callback
// then touches no port.
#pragma once

#include <cstdint>

#include "blocks/pcbus/work_record.h"
#include "framework/block.h"

namespace pcbus {

// The hardware-access switch, read (truncated) when the callback runs. The start and
// step callbacks leave the board alone only at 0; the end of a run writes it only at 1,
// and pbbi's enabled note needs 1. A value other than 0 and 1 can only reach a run
// when the host changes the parameter without re-checking it.
bool hardwareAccessOff(const BlockRecord *S, int index);
bool hardwareAccessOn(const BlockRecord *S, int index);

// "\n<block>: Hardware Access Enabled\n" when on; the disabled note only in an
// ordinary simulation run (callContext 0).
void printNote(const BlockRecord *S, const char *block, bool on);

// Permission for the ports of the board at base; false with the refusal message.
bool acquireBoard(BlockRecord *S, const char *block, uint32_t base);

// Port of the register at offset: the low 16 bits of base + offset.
uint16_t registerPort(uint32_t base, unsigned offset);

void writeRegister(uint32_t base, unsigned offset, uint8_t value);
uint8_t readRegister(uint32_t base, unsigned offset);

// The channels a callback serves: Number of channels (dialog parameter index,
// truncated) as far as the port has elements and the board has channels; a Number
// raised during a run never reaches past the port. 0 when nothing is left.
int32_t activeChannels(const BlockRecord *S, int index, int32_t portWidth, int32_t boardChannels);

// Widths of the port the block reads or fills: 0 when the host gave it no storage.
int32_t inputWidth(const BlockRecord *S);
int32_t outputWidth(const BlockRecord *S);

// The work record of a callback about to touch the board (Work has the field
// baseAddress), with permission for the board's ports; otherwise null with the
// message in the error status.
template <typename Work>
const Work *boardWork(BlockRecord *S, const char *block) {
    const Work *work = requireWork<Work>(S, block);
    return work && acquireBoard(S, block, work->baseAddress) ? work : nullptr;
}

}  // namespace pcbus
