// Lifetime of the BoardWork record: heap-allocated by the block at the start of a
// run, kept behind pwork entry 0, released by the block at the end of the run.
//
// The simulator owns the pwork vector and may hand it over holding anything in
// entry 0 before the first run, so the plug-in never frees or reads through an
// entry it did not fill itself: every record it makes sits on a list of the
// records alive in this plug-in (one per block instance in a run, so the list is
// short), and only a pointer found there is taken for a record.
#include "blocks/vme/board_work.h"

#include <cstdlib>
#include <new>

namespace vme {

namespace {

const char *const kNoPWork =
    "The simulator supplied no pointer work vector to hold the board work record\n";
const char *const kOutOfMemory =
    "Out of memory: the board work record (BoardWork) could not be allocated\n";

// One allocation: the list link, then the record that pwork entry 0 points at.
struct LiveRecord {
    LiveRecord *next;
    BoardWork work;
};

LiveRecord *liveRecords = nullptr;  // records made and not yet released

// The link of the live record whose BoardWork is at entry, or null. Compares
// addresses only: entry is never read through unless it is found.
LiveRecord **findLive(const void *entry) {
    if (!entry) return nullptr;
    for (LiveRecord **link = &liveRecords; *link; link = &(*link)->next)
        if (&(*link)->work == entry) return link;
    return nullptr;
}

}  // namespace

BoardWork *startBoardWork(BlockRecord *S, Allocate allocate) {
    if (!S->pwork) {
        ssSetErrorStatus(S, kNoPWork);
        return nullptr;
    }
    // A start without an end in between must not lose the earlier record.
    releaseBoardWork(S);
    void *memory = (allocate ? allocate : std::malloc)(sizeof(LiveRecord));
    if (!memory) {
        ssSetErrorStatus(S, kOutOfMemory);
        return nullptr;
    }
    auto *record = new (memory) LiveRecord{liveRecords, BoardWork{}};
    liveRecords = record;
    S->pwork[kPWorkBoardWork] = &record->work;
    return &record->work;
}

void releaseBoardWork(BlockRecord *S) {
    if (!S->pwork) return;
    if (LiveRecord **link = findLive(S->pwork[kPWorkBoardWork])) {
        LiveRecord *record = *link;
        *link = record->next;
        // LiveRecord is trivially destructible: releasing the memory ends it.
        std::free(record);
    }
    S->pwork[kPWorkBoardWork] = nullptr;
}

const BoardWork *boardWork(const BlockRecord *S) {
    if (!S->pwork) return nullptr;
    LiveRecord **link = findLive(S->pwork[kPWorkBoardWork]);
    return link ? &(*link)->work : nullptr;
}

}  // namespace vme
