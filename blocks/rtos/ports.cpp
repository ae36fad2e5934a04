/*
 * Declares a block's ports through the registration callbacks in its block record, then sizes
 * whichever ports exist; both entry points settle the input side first and share one output step.
 */
#include "blocks/rtos/ports.h"

namespace rtos {

namespace {

void declareOutput(BlockRecord *S, int32_t width) {
    S->regNumOutputPortsFcn(S->regNumOutputPortsContext, 1);
    // Looked up only after registering, because a refused registration leaves no array.
    if (S->outputPorts) S->outputPorts[0].width.value = width;
}

}  // namespace

void declareInputAndOutput(BlockRecord *S, int32_t outputWidth) {
    S->regNumInputPortsFcn(S->regNumInputPortsContext, 1);
    if (S->inputPorts) {
        S->inputPorts[0].width.value = kDynamicWidth;
        S->inputPorts[0].directFeedthrough.value = 1;
    }
    declareOutput(S, outputWidth);
}

void declareOutputOnly(BlockRecord *S, int32_t outputWidth) {
    S->regNumInputPortsFcn(S->regNumInputPortsContext, 0);
    declareOutput(S, outputWidth);
}

}  // namespace rtos
