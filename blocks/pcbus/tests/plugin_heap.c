/* malloc and free of the test program, forwarding to the allocator in place and
 * watching the calls one plug-in makes from its own code (see plugin_heap.h). */
#include "blocks/pcbus/tests/plugin_heap.h"

#include <stddef.h>

#if defined(__SANITIZE_ADDRESS__)
/* The sanitizer's allocator, under the names it offers for programs that define
 * malloc themselves. */
void *__interceptor_malloc(size_t size);
void __interceptor_free(void *block);
#define NEXT_MALLOC __interceptor_malloc
#define NEXT_FREE __interceptor_free
#else
void *__libc_malloc(size_t size);
void __libc_free(void *block);
#define NEXT_MALLOC __libc_malloc
#define NEXT_FREE __libc_free
#endif

static uintptr_t watchedLow, watchedHigh;
static int failNext;
static long live, calls;

static int fromWatched(const void *returnAddress) {
    const uintptr_t caller = (uintptr_t)returnAddress;
    return caller >= watchedLow && caller < watchedHigh;
}

void *malloc(size_t size) {
    if (!fromWatched(__builtin_return_address(0))) return NEXT_MALLOC(size);
    ++calls;
    if (failNext) {
        failNext = 0;
        return NULL;
    }
    void *block = NEXT_MALLOC(size);
    if (block) ++live;
    return block;
}

void free(void *block) {
    if (block && fromWatched(__builtin_return_address(0))) --live;
    NEXT_FREE(block);
}

void pluginHeapWatch(uintptr_t low, uintptr_t high) {
    watchedLow = low;
    watchedHigh = high;
    failNext = 0;
    live = 0;
    calls = 0;
}

void pluginHeapFailNext(void) { failNext = 1; }
long pluginHeapLive(void) { return live; }
long pluginHeapCalls(void) { return calls; }
