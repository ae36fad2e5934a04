// The record reference a simulator hands a block in prhs 1 at set-up: a real double
// array of exactly 2 rows whose second element is the port interface's version
// number, 5200229, and whose first is the address of its block record. Only a host
// holds such a record; typed on a command line, the address names no record and
// the block would write through it, so veltrane's command line refuses one.
#pragma once

#include "host/hx.h"

namespace hostsim {

// The argument slot of the record reference.
inline constexpr int kRecordReferenceSlot = 1;

// Whether a is a record reference as a block's command-line entry takes it, whatever
// the address it holds.
bool isRecordReference(const hxArray *a);

}  // namespace hostsim
