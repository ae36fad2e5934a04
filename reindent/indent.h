/*
 * indentSource: re-indents one C source text, copying it line by line from an
 * input stream to an output stream.
 *
 * Every line gets a new indentation from the nesting around it (2 columns per open
 * brace, 2 more while an assignment continues, 1 per open parenthesis); blanks in
 * code are normalised, comments after code move to column 40, superfluous blank
 * lines are dropped and, on request, all comments are removed. Bytes are bytes:
 * all 256 values pass through, NUL included.
 *
 * The read buffer and the line buffer are shared by every call in the process, so
 * calls must not overlap. The streams are neither opened nor closed here; each
 * finished line is handed to the output stream with one write call.
 */
#ifndef REINDENT_INDENT_H
#define REINDENT_INDENT_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of indentSource. */
enum {
    INDENT_OK = 0,           /* input read to its end, every line written */
    INDENT_WRITE_FAILED = 1, /* writing a line failed (errno tells why) */
    INDENT_READ_FAILED = 2   /* reading the input failed (errno tells why) */
};

/* Input bytes are read in blocks of this size. */
#define INDENT_BLOCK_SIZE 16384

/* in: open and readable; out: open and writable; stripComments: nonzero removes
 * every comment. Returns one of the results above; on a failure the lines written
 * before it stay written. A line too long for memory counts as a write failure
 * with errno ENOMEM. */
int indentSource(FILE *in, FILE *out, int stripComments);

#ifdef __cplusplus
}
#endif

#endif /* REINDENT_INDENT_H */
