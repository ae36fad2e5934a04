// BoardWork: the work record of the second board family's blocks (tlvo, tlvi), one
// per block instance, made at the start of each run and released at its end.
// pwork entry 0 refers to it while a run is on and is null otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/block.h"

namespace vme {

// Field order is the record's; the board code reads it in this order.
struct BoardWork {
    int32_t boardAddress;  // tlvi: 0; tlvo: not used (0)
    double scale;          // converts between volts and board codes
    int32_t channelCount;  // channels the board code serves, clipped to the board's
    int32_t auxSetting;    // tlvi: auxiliary integer setting; tlvo: not used (0)
};

inline constexpr int kPWorkBoardWork = 0;  // pwork entry that holds the record
inline constexpr int32_t kNumPWork = 1;

using Allocate = void *(*)(std::size_t size);

// Makes a fresh zero-filled work record in pwork entry 0. A record an earlier start
// of this block left there (a start without an end) is released first; whatever
// else the entry holds is the simulator's and is only overwritten. Returns the
// record, or null with a message in the error status when it cannot be made (no
// pwork vector, or allocate fails); pwork entry 0 is then null. allocate is
// std::malloc unless a test says otherwise, and what it returns is released with
// std::free.
BoardWork *startBoardWork(BlockRecord *S, Allocate allocate = nullptr);

// Releases the record in pwork entry 0, if it is one startBoardWork made, and sets
// the entry to null.
void releaseBoardWork(BlockRecord *S);

// The record of the current run: pwork entry 0 when it holds a record that
// startBoardWork made and that is not yet released; otherwise null.
const BoardWork *boardWork(const BlockRecord *S);

}  // namespace vme
