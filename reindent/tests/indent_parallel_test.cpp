// indentSource on several threads: the lines it writes, one write each, and its
// result and errno are those of the single-threaded scanner on the same input,
// whether the foresight of each piece's state holds or the calling thread
// re-indents the piece itself; a fully buffered stream gets what it gets from one
// fwrite per line; and the lexer that foresees agrees with the scanner's own state.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "corpus.h"
#include "memory_stream.h"
#include "reindent/indent.h"
#include "reindent/parallel.h"
#include "reindent/piece_summary.h"
#include "reindent/scan.h"
#include "text_diff.h"

namespace reindent_test {
namespace {

using reindent::ParallelOptions;
using reindent::ParallelStats;

struct Outcome {
    int result;
    int error;  // errno after a failure
    std::vector<std::string> writes;
};

Outcome sequential(const std::string &input, bool strip, std::size_t readFailsAfter = std::string::npos,
                   std::size_t writeFailsAt = 0) {
    Source source(input, readFailsAfter, EIO);
    Sink sink(writeFailsAt, ENOSPC);
    errno = 0;
    int result = indentSource(source.stream(), sink.stream(), strip);
    return {result, result == INDENT_OK ? 0 : errno, sink.writes()};
}

Outcome parallel(const std::string &input, bool strip, const ParallelOptions &options, ParallelStats *stats = nullptr,
                 std::size_t readFailsAfter = std::string::npos, std::size_t writeFailsAt = 0) {
    Source source(input, readFailsAfter, EIO);
    Sink sink(writeFailsAt, ENOSPC);
    errno = 0;
    const int result =
        reindent::indentResult(reindent::indentParallel(source.stream(), sink.stream(), strip, options, stats));
    return {result, result == INDENT_OK ? 0 : errno, sink.writes()};
}

std::string joined(const std::vector<std::string> &writes) {
    std::string all;
    for (const std::string &w : writes) all += w;
    return all;
}

void expectSame(const Outcome &want, const Outcome &got, const std::string &what) {
    EXPECT_EQ(got.result, want.result) << what;
    EXPECT_EQ(got.error, want.error) << what;
    ASSERT_TRUE(sameText(joined(got.writes), joined(want.writes))) << what;
    ASSERT_EQ(got.writes.size(), want.writes.size()) << what;
    for (std::size_t i = 0; i < want.writes.size(); ++i)
        ASSERT_EQ(got.writes[i], want.writes[i]) << what << ", write " << i;
}

ParallelOptions options(std::size_t pieceSize, unsigned threads) {
    ParallelOptions o;
    o.pieceSize = pieceSize;
    o.threads = threads;
    return o;
}

// Texts made of C's lexical pieces in random order: comments, strings and
// directives that pieces end inside of, unbalanced nesting, CR line ends.
std::string randomText(std::mt19937 &random, std::size_t size) {
    static const char *const tokens[] = {
        "/*", "*/", "//", "\"", "'", "\\", "\n", "\n", "\n", "\r\n", "\n\n", "  ", "\t", "#define x ", "#if 1\n",
        "{", "}", "(", ")", "=", ";", ",", "a", "bc", "*", "/", " = ", "x = f(a, b);\n", "}\n", "/* c */", "\f"};
    std::string text;
    while (text.size() < size) text += tokens[random() % std::size(tokens)];
    return text;
}

// A generated corpus, cut into pieces of several sizes, on the calling thread and
// on workers: the same writes. On such C the foresight nearly always holds (counted
// on the calling thread alone: with workers, which pieces it re-indents itself
// depends on timing).
TEST(ParallelIndent, GeneratedCorpusGivesTheSameWrites) {
    const std::string input = generatedCorpus(3 << 20);
    for (bool strip : {false, true}) {
        const Outcome want = sequential(input, strip);
        ASSERT_EQ(want.result, INDENT_OK);
        for (std::size_t pieceSize : {std::size_t{4096}, ParallelOptions{}.pieceSize}) {
            for (unsigned threads : {0u, 3u}) {
                ParallelStats stats;
                const Outcome got = parallel(input, strip, options(pieceSize, threads), &stats);
                const std::string what = "strip " + std::to_string(strip) + " piece " + std::to_string(pieceSize) +
                                         " threads " + std::to_string(threads);
                expectSame(want, got, what);
                EXPECT_GT(stats.pieces, input.size() / (2 * pieceSize + INDENT_BLOCK_SIZE)) << what;
                if (threads == 0) {
                    EXPECT_GE(stats.foreseen * 20, stats.pieces * 19) << what;
                }
            }
        }
    }
}

// Small pieces of texts where pieces start inside comments, strings and blank
// runs: the calling thread catches up wherever a foresight fails, and the output
// stays the same, including the text's end in any state.
TEST(ParallelIndent, RandomTextsGiveTheSameWrites) {
    std::mt19937 random(20261221);
    std::size_t pieces = 0, foreseen = 0;
    for (int round = 0; round < 24; ++round) {
        const std::string input = randomText(random, round < 4 ? std::size_t(round) * 7 : 20000 + 3000 * round);
        for (bool strip : {false, true}) {
            const Outcome want = sequential(input, strip);
            for (unsigned threads : {0u, 2u}) {
                ParallelStats stats;
                const Outcome got = parallel(input, strip, options(97 + round * 13, threads), &stats);
                expectSame(want, got,
                           "round " + std::to_string(round) + " strip " + std::to_string(strip) + " threads " +
                               std::to_string(threads));
                if (threads == 0) {
                    pieces += stats.pieces;
                    foreseen += stats.foreseen;
                }
            }
        }
    }
    EXPECT_GT(foreseen, pieces / 4);  // both ways are taken
    EXPECT_LT(foreseen, pieces);
}

// One worker and small pieces: the calling thread overtakes the worker wherever
// it has not begun a piece, and the output stays the same.
TEST(ParallelIndent, OvertakingAWorkerGivesTheSameWrites) {
    std::mt19937 random(20261222);
    for (int round = 0; round < 12; ++round) {
        const std::string input = randomText(random, 30000 + 5000 * round);
        for (bool strip : {false, true}) {
            const Outcome want = sequential(input, strip);
            for (unsigned threads : {1u, 3u})
                expectSame(want, parallel(input, strip, options(150 + 211 * round, threads)),
                           "round " + std::to_string(round) + " strip " + std::to_string(strip) + " threads " +
                               std::to_string(threads));
        }
    }
}

TEST(ParallelIndent, ShortTextsAndTheirEnds) {
    for (const char *text : {"", "x", "x\n", "\n\n\n", "  \n}\n", "/* open", "\"open\nx", "a = 1\r", "#x\n"})
        for (bool strip : {false, true})
            for (unsigned threads : {0u, 2u})
                expectSame(sequential(text, strip), parallel(text, strip, options(1, threads)),
                           std::string("text \"") + text + "\"");
}

// A read that fails part-way: the same lines before it, result 2, the read's errno.
TEST(ParallelIndent, ReadFailureKeepsTheLinesBeforeIt) {
    const std::string input = generatedCorpus(300000);
    for (std::size_t failAfter : {std::size_t{0}, std::size_t{5000}, std::size_t{123456}, input.size() - 1}) {
        for (unsigned threads : {0u, 3u}) {
            const Outcome want = sequential(input, false, failAfter);
            ASSERT_EQ(want.result, INDENT_READ_FAILED);
            expectSame(want, parallel(input, false, options(8192, threads), nullptr, failAfter),
                       "fails after " + std::to_string(failAfter) + " threads " + std::to_string(threads));
        }
    }
}

// A write that fails: the lines before it, result 1, the write's errno.
TEST(ParallelIndent, WriteFailureKeepsTheLinesBeforeIt) {
    const std::string input = generatedCorpus(300000);
    for (std::size_t failAt : {std::size_t{1}, std::size_t{500}, std::size_t{4000}}) {
        for (unsigned threads : {0u, 3u}) {
            const Outcome want = sequential(input, true, std::string::npos, failAt);
            ASSERT_EQ(want.result, INDENT_WRITE_FAILED);
            expectSame(want, parallel(input, true, options(8192, threads), nullptr, std::string::npos, failAt),
                       "fails at write " + std::to_string(failAt) + " threads " + std::to_string(threads));
        }
    }
}

// Lines longer than a worker's line buffer and than a piece: such a piece runs on
// to the next line start, and its lines may outgrow the room made for them, as do
// the short lines of a piece whose comments move to column 40; the calling thread
// then re-indents that piece itself. The output stays the same.
TEST(ParallelIndent, LongLinesGiveTheSameWrites) {
    std::mt19937 random(20261223);
    std::string input;
    for (std::size_t length : {std::size_t{70} << 10, std::size_t{150} << 10, std::size_t{5} << 10,
                               std::size_t{300} << 10}) {
        input += randomText(random, 20000);
        input += "\nint x = 1;";
        for (std::size_t i = 0; i < length / 8; ++i) input += " a + b +";
        input += " c; /* aligned */\n";
        input += "  { y(); } /*" + std::string(length / 2, '*') + "*/ z;\n";
        for (int i = 0; i < 30000; ++i) input += "x;//c\n";
    }
    for (bool strip : {false, true}) {
        const Outcome want = sequential(input, strip);
        for (std::size_t pieceSize : {std::size_t{8192}, std::size_t{100} << 10}) {
            expectSame(want, parallel(input, strip, options(pieceSize, 3)),
                       "strip " + std::to_string(strip) + " piece " + std::to_string(pieceSize));
        }
    }
}

constexpr std::size_t kStreamBuffer = std::size_t{1} << 17;  // srcfmt's

void expectSame(const BufferedOutcome &want, const BufferedOutcome &got, const std::string &what) {
    EXPECT_EQ(got.result, want.result) << what;
    EXPECT_EQ(got.error, want.error) << what;
    EXPECT_EQ(got.flushed, want.flushed) << what;
    EXPECT_EQ(got.writes, want.writes) << what;
    EXPECT_TRUE(sameText(got.text, want.text)) << what;
}

// Where lines go into a fully buffered stream's buffer without a call to fwrite
// each, the stream gets the same writes as from one fwrite per line: on one thread
// and on several, and with a write that fails 2 MB or more into the output, which
// the threaded path is writing then.
TEST(ParallelIndent, FullyBufferedOutputAsFromOneWritePerLine) {
    const std::string input = generatedCorpus(3 << 20, 2);
    for (bool strip : {false, true}) {
        const std::vector<std::string> lines = sequential(input, strip).writes;
        for (std::size_t failFrom : {std::string::npos, std::size_t{2} << 20, (std::size_t{2} << 20) + 77777}) {
            const BufferedOutcome want = writeEachLine(lines, kStreamBuffer, failFrom, ENOSPC);
            ASSERT_EQ(want.result, failFrom == std::string::npos ? INDENT_OK : INDENT_WRITE_FAILED);
            // The scanner on one thread (-1), then the threaded re-indenter: its tasks
            // on the calling thread, on one worker, on three.
            for (int threads : {-1, 0, 1, 3}) {
                const std::string what = "strip " + std::to_string(strip) + " fails from " + std::to_string(failFrom) +
                                         " threads " + std::to_string(threads);
                Source source(input);
                BufferedSink sink(kStreamBuffer, failFrom, ENOSPC);
                errno = 0;
                const int result =
                    threads < 0 ? indentSource(source.stream(), sink.stream(), strip)
                                : reindent::indentResult(reindent::indentParallel(
                                      source.stream(), sink.stream(), strip, options(1 << 17, unsigned(threads))));
                expectSame(want, finish(sink, result), what);
            }
        }
    }
}

// indentSource takes threads for a large regular file only, with the same output,
// into a fully buffered stream too, and with a write that fails.
TEST(ParallelIndent, LargeFilesTakeThreads) {
    const std::string input = generatedCorpus(3 << 20, 3);
    const auto path = std::filesystem::temp_directory_path() / ("indent-parallel-" + std::to_string(getpid()) + ".h");
    std::ofstream(path, std::ios::binary) << input;
    {
        FILE *file = std::fopen(path.c_str(), "r");
        ASSERT_NE(file, nullptr);
        if (std::thread::hardware_concurrency() > 2) {
            EXPECT_GT(reindent::parallelThreadsFor(file), 0u);
        }
        std::fclose(file);
    }
    Source memory(input);
    EXPECT_EQ(reindent::parallelThreadsFor(memory.stream()), 0u);

    const std::vector<std::string> lines = sequential(input, false).writes;
    for (std::size_t failFrom : {std::string::npos, (std::size_t{5} << 19) + 3}) {
        FILE *file = std::fopen(path.c_str(), "r");
        ASSERT_NE(file, nullptr);
        BufferedSink sink(kStreamBuffer, failFrom, ENOSPC);
        errno = 0;
        const BufferedOutcome got = finish(sink, indentSource(file, sink.stream(), 0));
        std::fclose(file);
        expectSame(writeEachLine(lines, kStreamBuffer, failFrom, ENOSPC), got,
                   "fails from " + std::to_string(failFrom));
    }
    FILE *file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    Sink sink;
    const int result = indentSource(file, sink.stream(), 0);
    std::fclose(file);
    std::filesystem::remove(path);
    expectSame({INDENT_OK, 0, lines}, {result, 0, sink.writes()}, "from the file, one write per line");
}

class NoLines : public reindent::LineSink {
public:
    bool put(const unsigned char *, std::size_t) override { return true; }
};

// The lexer's summary of a piece, applied to the state at its start, is the state
// the scanner reaches at its end; where it says it is incomplete, the scanner
// starts no line there.
TEST(PieceSummary, ForeseesTheScannersState) {
    std::mt19937 random(7);
    reindent::ScanBuffers buffers;
    int complete = 0;
    for (int round = 0; round < 600; ++round) {
        const std::string piece = randomText(random, 1 + random() % 400) + "\n";
        const std::string text = piece + "#";  // the next piece's first byte
        for (bool strip : {false, true}) {
            reindent::LineState start;
            start.brace = random() % 3;
            start.paren = random() % 3;
            start.cont = random() % 2;
            start.prevBlank = random() % 2;
            const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
            const reindent::PieceSummary s =
                reindent::summarize(bytes, bytes + piece.size(), bytes + text.size(), start.lex, strip);

            NoLines sink;
            const reindent::ScanEnd e = reindent::scanText({.text = {bytes, text.size(), reindent::TextEnd::Piece},
                                                            .stopAt = piece.size(), .start = start, .sink = &sink,
                                                            .strip = strip, .buffers = &buffers});
            const std::string what = "round " + std::to_string(round) + " strip " + std::to_string(strip);
            if (!s.complete) {
                EXPECT_TRUE(e.outcome != reindent::Outcome::Stopped || e.position != piece.size()) << what;
                continue;
            }
            ++complete;
            ASSERT_EQ(e.outcome, reindent::Outcome::Stopped) << what;
            ASSERT_EQ(e.position, piece.size()) << what;
            reindent::LineState foreseen = s.apply(start);
            foreseen.commentColumn = e.state.commentColumn;  // not foreseen
            EXPECT_TRUE(foreseen.sameAs(e.state)) << what;
        }
    }
    EXPECT_GT(complete, 600);
}

}  // namespace
}  // namespace reindent_test
