// The allocations one loaded plug-in makes itself, watched and failed on demand.
// plugin_heap.c takes the place of malloc and free in the test program; a call made
// from the watched plug-in's own code is counted, or failed when asked, and every
// call is then served by the allocator that was in place (the C library's, or the
// address sanitizer's).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Watches the calls made from code in [low, high) (the plug-in's text); 0, 0 none.
void pluginHeapWatch(uintptr_t low, uintptr_t high);
// The watched plug-in's next malloc returns null.
void pluginHeapFailNext(void);
// Blocks the watched plug-in got from malloc and has not freed, since watching began.
long pluginHeapLive(void);
// Calls of malloc the watched plug-in made, since watching began.
long pluginHeapCalls(void);

#ifdef __cplusplus
}
#endif
