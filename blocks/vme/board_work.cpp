// Lifetime of the BoardWork record: heap-allocated by the block at the start of a
// run, kept behind pwork entry 0, released by the block at the end of the run.
#include "blocks/vme/board_work.h"

#include <cstdlib>
#include <new>

namespace vme {

namespace {

const char *const kNoPWork =
    "The simulator supplied no pointer work vector to hold the board work record\n";
const char *const kOutOfMemory =
    "Out of memory: the board work record (BoardWork) could not be allocated\n";

}  // namespace

BoardWork *startBoardWork(BlockRecord *S, Allocate allocate) {
    if (!S->pwork) {
        ssSetErrorStatus(S, kNoPWork);
        return nullptr;
    }
    // A start without an end in between must not lose the earlier record.
    releaseBoardWork(S);
    void *memory = (allocate ? allocate : std::malloc)(sizeof(BoardWork));
    if (!memory) {
        ssSetErrorStatus(S, kOutOfMemory);
        return nullptr;
    }
    auto *work = new (memory) BoardWork{};
    S->pwork[kPWorkBoardWork] = work;
    return work;
}

void releaseBoardWork(BlockRecord *S) {
    if (!S->pwork) return;
    // BoardWork is trivially destructible: releasing the memory ends it.
    std::free(S->pwork[kPWorkBoardWork]);
    S->pwork[kPWorkBoardWork] = nullptr;
}

const BoardWork *boardWork(const BlockRecord *S) {
    return S->pwork ? static_cast<const BoardWork *>(S->pwork[kPWorkBoardWork]) : nullptr;
}

}  // namespace vme
