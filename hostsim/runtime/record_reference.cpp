/*
 * Tells a record reference from other arguments, checking type and shape before element 1 is read.
 */
#include "hostsim/runtime/record_reference.h"

#include "framework/record.h"

namespace hostsim {

bool isRecordReference(const hxArray *a) {
    if (a == nullptr || !hxIsDouble(a) || hxIsComplex(a) || hxGetM(a) != 2 || hxGetN(a) < 1) return false;
    return hxGetPr(a)[1] == static_cast<double>(PLX_VERSION_PORT);
}

}  // namespace hostsim
