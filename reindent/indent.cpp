// indentSource, the re-indenter's public entry: a large regular file goes to the
// threaded re-indenter, anything else to the scanner on this thread. Both write
// exactly the same lines; the C results are made here.
#include "reindent/indent.h"

#include "reindent/parallel.h"
#include "reindent/scan.h"

extern "C" int indentSource(FILE *in, FILE *out, int stripComments) {
    const bool strip = stripComments != 0;
    const unsigned threads = reindent::parallelThreadsFor(in);
    return reindent::indentResult(threads ? reindent::indentParallel(in, out, strip, {.threads = threads})
                                          : reindent::scanStream(in, out, strip));
}
