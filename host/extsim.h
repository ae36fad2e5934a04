/*
 * ExternalSim: the record the simulator passes to the external-mode link (tgtlink)
 * in place of the left-hand array list, with a left-hand count of -1.
 *
 * The simulator owns the record. The link reads recordSize, actionBits, checksum,
 * paramCount, paramValues, downloadCount and downloadIndices, and writes only status
 * and message. An ordinary C structure with natural alignment, so that a simulator
 * built by any C compiler for the same target lays it out the same way:
 *
 *   offset (32-bit) (64-bit)  field
 *        0        0           recordSize       int32
 *        4        4           actionBits       uint32
 *        8        8           reserved0        int32, simulator's
 *       12       16           checksum         -> uint32[4]
 *       16       24           paramCount       int32
 *       20       32           paramValues      -> double[paramCount]
 *       24       40           downloadCount    int32
 *       28       48           downloadIndices  -> int32[downloadCount]
 *       32       56           reserved1[20]    simulator's
 *       52       76           status           int32
 *       56       80           message[1024]
 *     1080     1104           (size)
 *
 * Compiles as C and as C++.
 */
#ifndef HOST_EXTSIM_H
#define HOST_EXTSIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define EXTSIM_STATIC_ASSERT(cond, what) static_assert(cond, what)
#else
#define EXTSIM_STATIC_ASSERT(cond, what) _Static_assert(cond, what)
#endif

/* actionBits: the actions a call requests. The link runs them in this order
 * (connect, download, close) whatever the order of the bits; other bits request
 * nothing. */
enum {
    EXTSIM_ACTION_CONNECT = 1u,  /* connect, handshake, then download the current list */
    EXTSIM_ACTION_DOWNLOAD = 2u, /* download the parameters named by downloadIndices */
    EXTSIM_ACTION_CLOSE = 4u     /* send CLOSE and release the connection */
};

enum { EXTSIM_MESSAGE_SIZE = 1024 };

typedef struct ExternalSim {
    int32_t         recordSize;      /* sizeof(ExternalSim) as the simulator built it */
    uint32_t        actionBits;      /* EXTSIM_ACTION_... bits */
    int32_t         reserved0;       /* never read by the link */
    const uint32_t *checksum;        /* four words: the model's checksum */
    int32_t         paramCount;      /* elements of paramValues */
    const double   *paramValues;     /* the model's parameter vector */
    int32_t         downloadCount;   /* entries of downloadIndices */
    const int32_t  *downloadIndices; /* positions in paramValues, in sending order */
    char            reserved1[20];   /* never read by the link */
    int32_t         status;          /* 0 while all is well; written by the link */
    char            message[EXTSIM_MESSAGE_SIZE]; /* NUL-terminated text of a failed action */
} ExternalSim;

#if UINTPTR_MAX > 0xFFFFFFFFu
#define EXTSIM_AT(field, at32, at64) \
    EXTSIM_STATIC_ASSERT(offsetof(ExternalSim, field) == (at64), "ExternalSim." #field " at " #at64)
#else
#define EXTSIM_AT(field, at32, at64) \
    EXTSIM_STATIC_ASSERT(offsetof(ExternalSim, field) == (at32), "ExternalSim." #field " at " #at32)
#endif

EXTSIM_AT(recordSize, 0, 0);
EXTSIM_AT(actionBits, 4, 4);
EXTSIM_AT(reserved0, 8, 8);
EXTSIM_AT(checksum, 12, 16);
EXTSIM_AT(paramCount, 16, 24);
EXTSIM_AT(paramValues, 20, 32);
EXTSIM_AT(downloadCount, 24, 40);
EXTSIM_AT(downloadIndices, 28, 48);
EXTSIM_AT(reserved1, 32, 56);
EXTSIM_AT(status, 52, 76);
EXTSIM_AT(message, 56, 80);

#if UINTPTR_MAX > 0xFFFFFFFFu
EXTSIM_STATIC_ASSERT(sizeof(ExternalSim) == 1104, "ExternalSim is 1104 bytes with 8-byte pointers");
#else
EXTSIM_STATIC_ASSERT(sizeof(ExternalSim) == 1080, "ExternalSim is 1080 bytes with 4-byte pointers");
#endif

#undef EXTSIM_AT

#ifdef __cplusplus
}
#endif

#endif /* HOST_EXTSIM_H */
