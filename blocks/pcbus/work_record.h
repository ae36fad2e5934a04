// The work record of a PC-bus block: a small record of the block's own behind the
// block record's userData, from the process heap. mdlInitializeSizes makes it when
// userData is empty and reuses it otherwise; mdlEndRun releases it.
#pragma once

#include <cstddef>
#include <type_traits>

#include "framework/block.h"

namespace pcbus {

// The end of a successful mdlInitializeSizes: fields (the whole record) copied into
// the record behind userData, made when there is none. On allocation failure
// "Memory Allocation Error\n" in the error status and userData stays empty. The
// framework's own record of a command-line call is never given an mdlEndRun, so its
// work record is released here instead of being lost.
void storeWorkRecord(BlockRecord *S, const void *fields, std::size_t size);

// Returns the record to the heap and empties userData; nothing when there is none.
void releaseWork(BlockRecord *S);

// The work record, or null with "<block>: ..." in the error status when the block
// has none (not set up, or its run has ended).
void *requireWorkRecord(BlockRecord *S, const char *block);

template <typename Work>
void storeWork(BlockRecord *S, const Work &fields) {
    static_assert(std::is_trivially_copyable_v<Work>, "a work record is plain data");
    storeWorkRecord(S, &fields, sizeof fields);
}
template <typename Work>
Work *requireWork(BlockRecord *S, const char *block) {
    return static_cast<Work *>(requireWorkRecord(S, block));
}

}  // namespace pcbus
