// indentSource on several threads: the lines it writes, one write each, and its
// result and errno are those of the single-threaded scanner on the same input,
// whether the foresight of each piece's state holds or the calling thread has to
// catch up; and the lexer that foresees agrees with the scanner's own state.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "memory_stream.h"
#include "reindent/indent.h"
#include "reindent/parallel.h"
#include "reindent/piece_summary.h"
#include "reindent/scan.h"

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
    int result = reindent::indentResult(reindent::indentParallel(source.stream(), sink.stream(), strip, options, stats));
    return {result, result == INDENT_OK ? 0 : errno, sink.writes()};
}

void expectSame(const Outcome &want, const Outcome &got, const std::string &what) {
    EXPECT_EQ(got.result, want.result) << what;
    EXPECT_EQ(got.error, want.error) << what;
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

// The system's C headers in name order, up to `bytes`.
std::string headers(std::size_t bytes) {
    std::vector<std::filesystem::path> paths;
    for (const auto &e : std::filesystem::recursive_directory_iterator("/usr/include"))
        if (e.is_regular_file() && e.path().extension() == ".h") paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    std::string text;
    for (const auto &p : paths) {
        if (text.size() >= bytes) break;
        text += readFile(p.string());
    }
    return text;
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

// Real headers, cut into pieces of several sizes, on the calling thread and on
// workers: the same writes. On real C the foresight nearly always holds (counted
// on the calling thread alone: with workers, which pieces it overtakes depends on
// timing).
TEST(ParallelIndent, SystemHeadersGiveTheSameWrites) {
    const std::string input = headers(3 << 20);
    ASSERT_GT(input.size(), std::size_t{3} << 20);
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
    const std::string input = headers(300000);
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
    const std::string input = headers(300000);
    for (std::size_t failAt : {std::size_t{1}, std::size_t{500}, std::size_t{4000}}) {
        for (unsigned threads : {0u, 3u}) {
            const Outcome want = sequential(input, true, std::string::npos, failAt);
            ASSERT_EQ(want.result, INDENT_WRITE_FAILED);
            expectSame(want, parallel(input, true, options(8192, threads), nullptr, std::string::npos, failAt),
                       "fails at write " + std::to_string(failAt) + " threads " + std::to_string(threads));
        }
    }
}

// Lines longer than a worker's stage and than a piece: the pieces grow, the long
// lines go into the piece past the stage. Short lines whose comments move to
// column 40 outgrow the room made for a piece's lines: the calling thread builds
// the rest of that piece. The output stays the same.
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

// indentSource takes threads for a large regular file only, with the same output.
TEST(ParallelIndent, LargeFilesTakeThreads) {
    const std::string input = headers(3 << 20);
    const auto path = std::filesystem::temp_directory_path() / ("indent-parallel-" + std::to_string(getpid()) + ".h");
    std::ofstream(path, std::ios::binary) << input;
    FILE *file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    if (std::thread::hardware_concurrency() > 2) {
        EXPECT_GT(reindent::parallelThreadsFor(file), 0u);
    }
    Source memory(input);
    EXPECT_EQ(reindent::parallelThreadsFor(memory.stream()), 0u);

    Sink sink;
    EXPECT_EQ(indentSource(file, sink.stream(), 0), INDENT_OK);
    std::fclose(file);
    std::filesystem::remove(path);
    EXPECT_EQ(sink.writes(), sequential(input, false).writes);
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
