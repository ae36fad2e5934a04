// Command-line values of the stand-in host.
#include <gtest/gtest.h>

#include <cmath>

#include "hostsim/runtime/arguments.h"

using namespace hostsim;

// Each word is checked twice: by the kind of array it becomes and by its printed form. Numbers
// print with a newline after each row and text prints bare, so 12 in quotes must give "12" without
// one.
TEST(Arguments, NumbersMatricesAndText) {
    struct Case {
        const char *word;
        const char *shown;  // format() of the value
        bool text;
    };
    const Case cases[] = {
        {"3", "3\n", false},
        {"-2.5", "-2.5\n", false},
        {"1e-3", "0.001\n", false},
        {".5", "0.5\n", false},
        {"Inf", "Inf\n", false},
        {"-Inf", "-Inf\n", false},
        {"NaN", "NaN\n", false},
        {"[1 2 3]", "1 2 3\n", false},
        {"[1;2]", "1\n2\n", false},
        {"[1, 2; 3, 4]", "1 2\n3 4\n", false},
        {"[]", "[]\n", false},
        {"0x300", "0x300", true},   // hexadecimal is not a number
        {"'0x300'", "0x300", true},
        {"'12'", "12", true},       // quoted: always text
        {"''", "", true},
        {"hello", "hello", true},
        {"1.2.3", "1.2.3", true},
        {"-", "-", true},
        {"e5", "e5", true},
    };
    for (const Case &c : cases) {
        ArrayPtr a = parseArgument(c.word);
        EXPECT_EQ(a->kind == hxArray::Kind::Char, c.text) << c.word;
        EXPECT_EQ(format(a.get()), c.shown) << c.word;
    }
}

TEST(Arguments, MalformedMatricesAndQuotesAreRefused) {
    // In order: no closing bracket, an element that is no number, rows of two and one elements, an
    // unclosed quote, a lone quote, and rows without elements, although plain [] is accepted.
    for (const char *word : {"[1 2", "[1 a]", "[1 2;3]", "'abc", "'", "[;]"}) {
        EXPECT_THROW(parseArgument(word), ArgumentError) << word;
    }
}

TEST(Arguments, MatrixIsStoredColumnByColumn) {
    ArrayPtr a = parseArgument("[1 2; 3 4]");
    ASSERT_EQ(a->m, 2u);
    // The first column (1, 3) comes before the second (2, 4); reading the values row by row would
    // transpose the matrix.
    EXPECT_EQ(std::vector<double>(a->re.begin(), a->re.end()), (std::vector<double>{1, 3, 2, 4}));
}
