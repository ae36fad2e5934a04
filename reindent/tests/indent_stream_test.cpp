// indentSource against real streams: read and write failures made on demand, one
// write per line, block boundaries, lines longer than the line buffer, and larger
// texts compared with the reference model.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "memory_stream.h"
#include "reference_indent.h"
#include "reindent/indent.h"

namespace reindent_test {
namespace {

constexpr std::size_t kBlock = INDENT_BLOCK_SIZE;

struct ReadFailure {
    const char *name;
    std::string input;
    std::size_t failAfter;  // bytes delivered before reads fail
    std::string written;    // what is on the output when the call ends
};

void PrintTo(const ReadFailure &f, std::ostream *os) { *os << f.name; }

class IndentReadFailures : public testing::TestWithParam<ReadFailure> {};

TEST_P(IndentReadFailures, EndWithTwoKeepingTheLinesWritten) {
    const ReadFailure &f = GetParam();
    for (bool strip : {false, true}) {
        Source source(f.input, f.failAfter, EIO);
        Sink sink;
        errno = 0;
        EXPECT_EQ(indentSource(source.stream(), sink.stream(), strip), INDENT_READ_FAILED);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(sink.text(), f.written);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, IndentReadFailures,
    testing::Values(
        ReadFailure{"FirstRead", "a;\nb;\n", 0, ""},
        // The look-ahead behind a line end fails: that line is not written.
        ReadFailure{"LookAheadOfFirstLine", "a;\nb;\n", 3, ""},
        ReadFailure{"WithinSecondLine", "a;\nb;\n", 4, "a;\n"},
        ReadFailure{"InsideComment", "a;\n/* long\ncomment", 9, "a;\n"},
        ReadFailure{"SecondBlock", std::string(kBlock - 1, 'x') + "\n" + "y;\n", kBlock + 1,
                    std::string(kBlock - 1, 'x') + "\n"}),
    [](const testing::TestParamInfo<ReadFailure> &info) { return info.param.name; });

TEST(IndentWriteFailure, EndsWithOneAtOnce) {
    // Three blocks of short lines; the second line's write fails.
    std::string input;
    while (input.size() < 3 * kBlock) input += "line;\n";
    Source source(input);
    Sink sink(2, ENOSPC);
    errno = 0;
    EXPECT_EQ(indentSource(source.stream(), sink.stream(), 0), INDENT_WRITE_FAILED);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(sink.text(), "line;\n");
    EXPECT_LE(source.delivered(), kBlock) << "input was read on after the failure";
}

TEST(IndentWriteFailure, OfTheLastLineAtEndOfInput) {
    Source source("a;\nb;");
    Sink sink(2, EIO);
    EXPECT_EQ(indentSource(source.stream(), sink.stream(), 1), INDENT_WRITE_FAILED);
    EXPECT_EQ(sink.text(), "a;\n");
}

TEST(IndentWrites, OneWritePerLineNulBytesIncluded) {
    const std::string input("a\0;\n\n\nb;\n{\nc;\n}", 15);
    Source source(input);
    Sink sink;
    ASSERT_EQ(indentSource(source.stream(), sink.stream(), 0), INDENT_OK);
    std::vector<std::string> lines = {std::string("a\0;\n", 4), "\n", "b;\n", "{\n", "  c;\n", "}\n"};
    EXPECT_EQ(sink.writes(), lines);
}

TEST(IndentCalls, NothingCarriesOverToTheNextCall) {
    // The first text ends inside a comment, deep in braces, with a continuation.
    EXPECT_EQ(indent("{ { x =\n/* open", false).output, "{ { x =\n      /* open\n");
    EXPECT_EQ(indent("\ny;\n", false).output, "y;\n");
    EXPECT_EQ(indent("s = \"open", true).output, "s = \"open\n");
    EXPECT_EQ(indent("a /* b */\n", false).output, std::string("a").append(39, ' ') + "/* b */\n");
}

// A line longer than the line buffer comes out whole and in order.
TEST(IndentLongLines, ComeOutWhole) {
    const std::string text(5 * kBlock + 7, 'a');
    EXPECT_EQ(indent("{\n" + text + "\n}\n", false).output, "{\n  " + text + "\n}\n");
    EXPECT_EQ(indent("x; // " + text + "\n", false).output,
              "x;" + std::string(38, ' ') + "// " + text + "\n");
    EXPECT_EQ(indent("x; /* " + text + " */ y;\n", true).output, "x;  y;\n");
    EXPECT_EQ(indent("s = \"" + text + "\";", true).output, "s = \"" + text + "\";\n");
    // Deep nesting: an indentation wider than the line buffer.
    const std::string braces(3 * kBlock, '{');
    EXPECT_EQ(indent(braces + "\nz;\n", false).output,
              braces + "\n" + std::string(6 * kBlock, ' ') + "z;\n");
}

// Constructs whose characters straddle the end of a read block.
TEST(IndentBlockBoundaries, ConstructsSplitAcrossBlocks) {
    const char *pieces[] = {"\r\n",     "\n\r",        "*/ q;",  "//c\nd;", "/* e */ f;", "\\\"g\";",
                            "a \t ;",   "\n\n\n}",     "x:  \n", "\\\\\"{", "= {\nh;",   "/*/ i */"};
    for (const char *piece : pieces) {
        for (int shift = -4; shift <= 4; ++shift) {
            // A comment and a string are open when the piece begins, so that each
            // state meets the block's end.
            for (const char *opening : {"", "/* ", "s = \"", "c = '"}) {
                std::string input = std::string(opening) + "{\n";
                input += std::string(kBlock + shift - input.size() - 1, 'p') + " ";
                input += piece;
                input += "\nend;\n";
                for (bool strip : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "piece " << testing::PrintToString(piece)
                                                    << " shift " << shift << " opening '" << opening
                                                    << "' strip " << strip);
                    IndentRun run = indent(input, strip);
                    EXPECT_EQ(run.result, INDENT_OK);
                    EXPECT_EQ(run.output, referenceIndent(input, strip));
                }
            }
        }
    }
}

// Constructs at every offset within a line, so that each meets every place of the
// runs the scanner takes many bytes at a time (the first and last byte of a run
// among them), at depths where a closer does and does not meet 0.
TEST(IndentLineOffsets, ConstructsAtEveryOffset) {
    const std::string pieces[] = {" ;",  " \t", "  ",   "\t;", "/*c*/", "//c", "/ /", "/ *", "a/b",
                                  "*/",  "=",   "= (", "(=",  ") =",   "))))", "(((", "}}",  "{{",
                                  "= {", ", =", "=;",  "\\\"", "\"\\\"\"", "'\\''", "\v", "\f",
                                  std::string(1, '\0'), "\xff", "\r", "\r\n", "x:"};
    for (const char *opening : {"", "{\n", "{\nf(\n", "#define X ", "x =\n", "/* c\n", "s = \"a\\\n"}) {
        for (const std::string &piece : pieces) {
            for (std::size_t offset = 0; offset <= 34; ++offset) {
                const std::string line = std::string("w").append(offset, 'a');
                std::string input = opening + line + piece + "tail(x) = y;\n" + line + piece + "\nnext;\n";
                for (bool strip : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "opening " << testing::PrintToString(opening) << " piece "
                                                    << testing::PrintToString(piece) << " offset " << offset
                                                    << " strip " << strip);
                    IndentRun run = indent(input, strip);
                    ASSERT_EQ(run.result, INDENT_OK);
                    ASSERT_EQ(run.output, referenceIndent(input, strip));
                }
            }
        }
    }
}

// Real C, many blocks of it, against the reference model.
TEST(IndentTexts, SystemHeadersMatchTheModel) {
    std::string input;
    for (const char *header : {"/usr/include/stdio.h", "/usr/include/stdlib.h", "/usr/include/string.h",
                               "/usr/include/signal.h", "/usr/include/unistd.h", "/usr/include/zlib.h"})
        input += readFile(header);
    ASSERT_GT(input.size(), 4 * kBlock);
    for (bool strip : {false, true}) {
        IndentRun run = indent(input, strip);
        EXPECT_EQ(run.result, INDENT_OK);
        EXPECT_EQ(run.output, referenceIndent(input, strip)) << "strip " << strip;
    }
}

// Byte soup rich in the characters the scanner cares about.
// Random texts over a few alphabets: every byte class; and code alone, with
// parentheses and braces opened deep and closed past 0 within one line, between
// '=' signs and separators.
TEST(IndentTexts, RandomTextsMatchTheModel) {
    const char everything[] = " \t\n\r\v\f{}()=,;:*/\\\"'#xy\0\xff";
    const char nesting[] = "((((((((())))))))){{{}}}}==,;xy  \n";
    std::mt19937 random(20240521);
    for (const std::string &alphabet : {std::string(everything, sizeof everything - 1), std::string(nesting)}) {
        for (int round = 0; round < 40; ++round) {
            std::size_t size = round < 20 ? 64 + round * 97 : 3 * kBlock + round;
            std::string input(size, ' ');
            for (char &c : input) c = alphabet[random() % alphabet.size()];
            for (bool strip : {false, true}) {
                IndentRun run = indent(input, strip);
                ASSERT_EQ(run.result, INDENT_OK);
                ASSERT_EQ(run.output, referenceIndent(input, strip))
                    << "alphabet " << alphabet.size() << " round " << round << " strip " << strip;
            }
        }
    }
}

}  // namespace
}  // namespace reindent_test
