// The BoardWork lifetime rules where the plug-ins cannot show them: a record that
// cannot be allocated. The normal runs are shown through tlvo and tlvi themselves.
#include <gtest/gtest.h>

#include <cstdlib>

#include "blocks/vme/board_work.h"
#include "blocks/vme/tests/vme_testing.h"

using namespace vmetest;

namespace {

int allocations = 0;
void *failingAllocate(std::size_t) {
    ++allocations;
    return nullptr;
}
void *countingAllocate(std::size_t size) {
    ++allocations;
    return std::malloc(size);
}

TEST(BoardWork, AnAllocationFailureIsReportedAndLeavesNoRecord) {
    Block blk("tlvo", {"0x2000", 5, 2, 0.002});
    ASSERT_TRUE(blk.setup.ok) << blk.setup.error;
    BlockRecord *S = blk.S();
    ASSERT_NE(S->pwork, nullptr);

    // A record from an earlier start is released, not kept, when the next fails.
    allocations = 0;
    ASSERT_NE(vme::startBoardWork(S, countingAllocate), nullptr);
    EXPECT_EQ(vme::startBoardWork(S, failingAllocate), nullptr);
    EXPECT_EQ(allocations, 2);
    EXPECT_STREQ(blk.h->error(),
                 "Out of memory: the board work record (BoardWork) could not be allocated\n");
    EXPECT_EQ(S->pwork[vme::kPWorkBoardWork], nullptr);
    EXPECT_EQ(vme::boardWork(S), nullptr);

    // The block's own callbacks then find no record and do nothing with it.
    blk.h->clearError();
    EXPECT_EQ(blk.flag(PLX_FLAG_OUTPUTS), "");
    EXPECT_EQ(blk.flag(PLX_FLAG_END_RUN), "");
    EXPECT_EQ(S->pwork[vme::kPWorkBoardWork], nullptr);
}

TEST(BoardWork, AFreshRecordIsZeroFilled) {
    Block blk("tlvi", {"0x4000", 2, 4, 1, 0.004});
    ASSERT_TRUE(blk.setup.ok) << blk.setup.error;
    vme::BoardWork *w = vme::startBoardWork(blk.S(), countingAllocate);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->boardAddress, 0);
    EXPECT_EQ(w->scale, 0.0);
    EXPECT_EQ(w->channelCount, 0);
    EXPECT_EQ(w->auxSetting, 0);
    EXPECT_EQ(blk.S()->pwork[vme::kPWorkBoardWork], w);
    vme::releaseBoardWork(blk.S());
    EXPECT_EQ(blk.S()->pwork[vme::kPWorkBoardWork], nullptr);
}

}  // namespace
