// The flags of the host calls the model runner makes, in the order of a run:
//   set-up   command-line call with a record reference (installs the callbacks,
//            runs mdlInitializeSizes), then 115/116 (port interface) or 109/110
//            (vector interface) for each dynamic width, 111 where the block has
//            mdlSetWorkWidths, 101 for the sample times; work vectors are then sized;
//   start    117 where the block has mdlStartParameters, 102 where it has
//            mdlInitializeConditions;
//   a step   104 at each sample hit, in an order that respects direct feedthrough,
//            then 105 for blocks with discrete states;
//   the end  107 for every block whose start call was made.
#pragma once

// The flag numbers are the plug-in ABI's, which every plug-in answers to.
#include "framework/record.h"
