// The work record of a PC-bus block: a small record of the block's own behind the
// block record's userData, from the process heap. mdlInitializeSizes makes it when
// userData is empty and reuses it otherwise; mdlEndRun releases it.
#pragma once

#include <cstddef>

#include "framework/block.h"

namespace pcbus {

// The record behind userData, made when there is none (the caller fills every field). On allocation
// failure: null, "Memory Allocation Error\n" in the error status, userData empty.
void *setUpWorkRecord(BlockRecord *S, std::size_t size);

// Returns the record to the heap and empties userData; nothing when there is none.
void releaseWork(BlockRecord *S);

// The end of a successful mdlInitializeSizes. The framework's own record of a
// command-line call is never given an mdlEndRun, so its work record is released
// here instead of being lost.
void finishSetUp(BlockRecord *S);

// The work record, or null with "<block>: ..." in the error status when the block
// has none (not set up, or its run has ended).
void *requireWorkRecord(BlockRecord *S, const char *block);

template <typename Work>
Work *setUpWork(BlockRecord *S) {
    return static_cast<Work *>(setUpWorkRecord(S, sizeof(Work)));
}
template <typename Work>
Work *requireWork(BlockRecord *S, const char *block) {
    return static_cast<Work *>(requireWorkRecord(S, block));
}

}  // namespace pcbus
