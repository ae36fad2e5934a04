// Fuzz target for indentSource: arbitrary bytes, comments kept and stripped.
//
// Besides the sanitizers' findings, each input must give exactly what the plain
// reference model gives, and a read or a write made to fail part-way (at a point
// taken from the input) must end with its result and leave a prefix of the
// complete output: the lines written before the failure, unchanged. Cut into small
// pieces (of a size taken from the input) for the parallel re-indenter, it must
// give the same writes. A fully buffered stream, whose writes may fail, must get
// what one fwrite per line gives it, whole and in pieces.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "memory_stream.h"
#include "reference_indent.h"
#include "reindent/indent.h"
#include "reindent/parallel.h"

namespace {

void check(bool ok, const char *what, bool strip) {
    if (ok) return;
    std::fprintf(stderr, "indentSource: %s (comments %s)\n", what, strip ? "stripped" : "kept");
    std::abort();
}

bool isPrefix(const std::string &part, const std::string &whole) {
    return whole.compare(0, part.size(), part) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace reindent_test;
    const std::string input(reinterpret_cast<const char *>(data), size);
    for (bool strip : {false, true}) {
        // The lines, one write each, as the single-threaded scanner writes them.
        Sink lines;
        {
            Source source(input);
            check(indentSource(source.stream(), lines.stream(), strip) == INDENT_OK, "result is not 0", strip);
        }
        const std::string output = lines.text();
        check(output == referenceIndent(input, strip), "output differs from the reference model", strip);
        check(output.empty() || output.back() == '\n', "output does not end in a line feed", strip);
        reindent::ParallelOptions pieces;
        pieces.pieceSize = 1 + (size ? data[size - 1] % 512 : 0);
        {
            Source source(input);
            Sink sink;
            const reindent::Outcome outcome = reindent::indentParallel(source.stream(), sink.stream(), strip, pieces);
            check(outcome == reindent::Outcome::Done, "cut into pieces, the scan did not end well", strip);
            check(sink.writes() == lines.writes(), "cut into pieces, the writes differ", strip);
        }
        // A fully buffered stream, small enough to fill several times, whose writes
        // fail from a point taken from the input (or never): it gets from the
        // scanner, whole or in pieces, what one fwrite per line gives it.
        {
            const std::size_t bufferSize = 1 + (size ? data[size / 3] : 0);
            std::size_t failFrom = std::string::npos;
            if (size && data[size / 4] % 2) failFrom = (data[size / 4] * 257u + data[0]) % (output.size() + 1);
            const BufferedOutcome want = writeEachLine(lines.writes(), bufferSize, failFrom, ENOSPC);
            for (bool whole : {true, false}) {
                Source source(input);
                BufferedSink sink(bufferSize, failFrom, ENOSPC);
                errno = 0;
                const int result = whole ? indentSource(source.stream(), sink.stream(), strip)
                                         : reindent::indentResult(
                                               reindent::indentParallel(source.stream(), sink.stream(), strip, pieces));
                const BufferedOutcome got = finish(sink, result);
                check(got.result == want.result && got.error == want.error && got.flushed == want.flushed &&
                          got.writes == want.writes && got.text == want.text,
                      whole ? "a fully buffered stream gets other writes"
                            : "cut into pieces, a fully buffered stream gets other writes",
                      strip);
            }
        }
        if (size == 0) continue;

        std::size_t readFailsAfter = (data[0] * 131u + data[size - 1]) % (size + 1);
        {
            Source source(input, readFailsAfter, EIO);
            Sink sink;
            int result = indentSource(source.stream(), sink.stream(), strip);
            check(result == INDENT_READ_FAILED, "a failed read does not give 2", strip);
            check(isPrefix(sink.text(), output), "a failed read changed the lines before it", strip);
        }

        std::size_t writeFailsAt = 1 + data[size / 2] % 8;
        {
            Source source(input);
            Sink sink(writeFailsAt, ENOSPC);
            int result = indentSource(source.stream(), sink.stream(), strip);
            // Every output line ends in its one line feed and is one write.
            std::size_t lines = 0, before = 0;
            for (std::size_t i = 0; i < output.size(); ++i) {
                if (output[i] != '\n') continue;
                if (++lines == writeFailsAt - 1) before = i + 1;
            }
            bool fails = lines >= writeFailsAt;
            check(result == (fails ? INDENT_WRITE_FAILED : INDENT_OK), "a failed write does not give 1", strip);
            check(sink.text() == (fails ? output.substr(0, before) : output),
                  "a failed write changed the lines before it", strip);
        }
    }
    return 0;
}
