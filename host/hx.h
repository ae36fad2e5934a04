/*
 * The host interface: the array calls (hx...) and plug-in calls (plx...) that a
 * plug-in may make, and the one entry every plug-in exports.
 *
 * A plug-in links none of these: they stay undefined in the .plx file and are
 * resolved when the host loads it, from the process that loads it.
 */
#ifndef HX_H
#define HX_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque array handle: a real or complex double matrix (column by column), a
 * character array or a 32-bit integer array. Owned by the host. */
typedef struct hxArray_tag hxArray;

/* First double of a double array; elements contiguous, column by column.
 * Null for an empty array or one that holds no doubles. */
double  *hxGetPr(const hxArray *a);
size_t   hxGetM(const hxArray *a);                 /* rows */
size_t   hxGetN(const hxArray *a);                 /* columns */
size_t   hxGetNumberOfElements(const hxArray *a);
/* Predicates: nonzero means yes. */
int      hxIsNumeric(const hxArray *a);
int      hxIsComplex(const hxArray *a);
int      hxIsChar(const hxArray *a);
int      hxIsDouble(const hxArray *a);
int      hxIsSparse(const hxArray *a);
/* Copies at most buflen - 1 characters and a terminator. Returns 0 when the whole
 * text fitted; nonzero when it was cut or the array is not a character array, in
 * which case an empty text is written if buflen > 0. */
int      hxGetString(const hxArray *a, char *buf, size_t buflen);
/* Zero-filled memory owned by the host, released by the host when the plug-in
 * call that made it returns or unwinds; null when exhausted. Never freed by a
 * plug-in. */
void    *hxCalloc(size_t count, size_t size);
/* New real (complexity 0) or complex array, handed to the caller through plhs. */
hxArray *hxCreateDoubleMatrix(size_t m, size_t n, int complexity);
double   hxGetInf(void);
/* Reports the text and ends the plug-in call: does not return. */
void     plxErrMsgTxt(const char *text);
/* Prints to the host's command window. */
int      plxPrintf(const char *format, ...);
/* While locked, the host keeps the calling plug-in loaded (its static data
 * survive between calls). */
void     plxLock(void);
void     plxUnlock(void);

/* The one export of every plug-in; visible even when the plug-in is built with
 * hidden visibility. */
#if defined(__GNUC__)
#define PLX_EXPORT __attribute__((visibility("default")))
#else
#define PLX_EXPORT
#endif
PLX_EXPORT
void     plxFunction(int nlhs, hxArray *plhs[], int nrhs, const hxArray *prhs[]);

#ifdef __cplusplus
}
#endif

#endif /* HX_H */
