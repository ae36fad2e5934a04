// The re-indenter's rules, one small input per rule, each with what it must become
// with comments kept and with comments stripped. Every case also runs through the
// reference model, so that the model the fuzz target trusts is held to the same table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_stream.h"
#include "reference_indent.h"
#include "reindent/indent.h"

namespace reindent_test {
namespace {

// Long runs of blanks are given as a count, so that a column can be checked by arithmetic: in
// CommentInStringIsText the code is 14 characters long, and 14 + 26 puts the comment at column 40,
// counted from 0. toColumn40 does that subtraction itself in an unsigned type, so its code must be
// no longer than 40 characters.
std::string sp(std::size_t n) { return std::string(n, ' '); }
// `code` followed by spaces up to the comment column.
std::string toColumn40(const std::string &code) { return code + sp(40 - code.size()); }

// One row of the table, filled in by position. The two outputs have the same type, so a row with
// them swapped still compiles and shows up only as two failing tests.
struct Case {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    // An input may hold NUL bytes, and such a row has to pass the length with its literal, as
    // OtherBytesCopied does with 8. Built from the literal alone, that string would end after its
    // first letter.
    std::string input;
    std::string kept;      // output with comments kept
    std::string stripped;  // output with comments stripped
};

// A case without comments comes out the same either way.
Case same(const char *name, std::string input, std::string output) {
    // The output goes in twice, as `kept` and as `stripped`, and is therefore copied, while the
    // input is used once and can be moved. A row whose two outputs differ is written as a braced
    // Case with all four fields.
    return {name, std::move(input), output, output};
}

// The expected indentation is a sum: two columns for each open brace, one for each open
// parenthesis and two for a continuation. In CallBrokenAfterComma `b` stands at 2 + 1 = 3, in
// AssignmentContinues `1;` at 2 + 2 = 4. A line that begins with a closing brace no longer counts
// that brace, but one that begins with a closing parenthesis still counts the parenthesis, hence
// the one blank before `);` in AssignInsideParenthesesDoesNotContinue. Labels go one column left
// of the sum: in Switch, `case 1:` inside two braces stands at 4 - 1 = 3.
std::vector<Case> cases() {
    // Columns of comments count from 0. After 37 characters and a blank a comment would begin at
    // 38, so it moves to 40; after 38 and a blank it begins at 39 and stays. Later lines of a
    // block comment lose their old indentation and are placed from the column of its opening: one
    // further right if they begin with a star, otherwise three. With the opening at 40 that gives
    // the 41 and 43 of CommentContinuationLines, and with the opening at 2 the 3 and 5 of
    // CommentContinuationAtDepthOne.
    return {
        // Nothing to write.
        same("EmptyInput", "", ""),
        same("OnlyBlankLines", "\n \n\t\n\r\n", ""),
        same("OnlyBlanksNoLineEnd", "  \t ", ""),

        // Indentation from braces, parentheses and continuation.
        same("FunctionBody", "int f(void)\n{\nreturn 0;\n}\n", "int f(void)\n{\n  return 0;\n}\n"),
        same("OldIndentationIsDropped", "\t\t{\n      a;\n  }\n", "{\n  a;\n}\n"),
        same("Switch",
             "void f(int x)\n{\nswitch (x) {\ncase 1:\nx = 2;\nbreak;\ndefault:\nbreak;\n}\n}\n",
             "void f(int x)\n{\n  switch (x) {\n   case 1:\n    x = 2;\n    break;\n   default:\n"
             "    break;\n  }\n}\n"),
        same("NestedUnclosedBraces", "{\n{\nx;\n", "{\n  {\n    x;\n"),
        same("AssignmentContinues", "{\nx =\n1;\ny;\n}\n", "{\n  x =\n    1;\n  y;\n}\n"),
        same("ComparisonAlsoContinues", "if (a)\nb == c\n&& d;\n", "if (a)\nb == c\n  && d;\n"),
        same("CommaEndsContinuation", "int a = 1,\nb;\n", "int a = 1,\nb;\n"),
        same("AssignInsideParenthesesDoesNotContinue", "f(a = 1\n);\n", "f(a = 1\n );\n"),
        same("CallBrokenAfterComma", "{\nf(a,\nb);\n}\n", "{\n  f(a,\n   b);\n}\n"),
        same("TwoOpenParentheses", "if ((a &&\nb) ||\nc)\nd;\n", "if ((a &&\n  b) ||\n c)\nd;\n"),
        same("InitialiserListClearsContinuation", "int a[] = {\n1,\n2\n};\nint b;\n",
             "int a[] = {\n  1,\n  2\n};\nint b;\n"),
        same("BraceOnNextLineAfterAssign", "int a[] =\n{\n1\n};\n", "int a[] =\n  {\n  1\n};\n"),
        same("ClosingBraceWithOpenParenthesis", "{\n(\n}\n", "{\n  (\n }\n"),
        same("ClosingBraceKeepsContinuation", "x =\n}\ny;\n", "x =\n}\n  y;\n"),
        same("UnbalancedClosersStayAtZero", "}\n)\n}\nx;\n{\ny;\n", "}\n)\n}\nx;\n{\n  y;\n"),
        // Long lines: the counts hold inside a run of many bytes, too.
        same("UnbalancedClosersInALongLine", "value = f(a)) + g(b)))) + h(c\nnext;\n",
             "value = f(a)) + g(b)))) + h(c\n   next;\n"),
        same("AssignAfterParenthesesInALongLine", "result(x, y) = compute(y)\nnext;\n",
             "result(x, y) = compute(y)\n  next;\n"),
        same("ComparisonInsideParenthesesInALongLine", "if (value == other_value)\nnext;\n",
             "if (value == other_value)\nnext;\n"),
        same("SemicolonAfterAssignInALongLine", "first_value = second_value; third\nnext;\n",
             "first_value = second_value; third\nnext;\n"),
        same("BracesInALongLine", "struct s { int a; } } } t = { 1, 2 };\nnext;\n",
             "struct s { int a; } } } t = { 1, 2 };\nnext;\n"),
        same("OpenBraceAfterAssignInALongLine", "static const int table[] = { 1, 2,\n3 };\n",
             "static const int table[] = { 1, 2,\n  3 };\n"),

        // Blanks in code.
        same("BlanksAtDepthOne", "{\n\ta   =\t1 ;\n}\n", "{\n  a = 1;\n}\n"),
        same("NoBlankBeforeSemicolon", "for ( ; ; )\n", "for (;; )\n"),
        same("TrailingBlanksRemoved", "a;  \t \nb;\n", "a;\nb;\n"),
        same("LastLineWithoutLineEnd", "x;", "x;\n"),
        same("LastLineEndsInBlanks", "x; \t ", "x; \n"),
        same("FormFeedLineIsText", "a;\n\f\nb;\n", "a;\n\f\nb;\n"),
        same("OtherBytesCopied", std::string("a\0b\x7f\x80\xff;\n", 8), std::string("a\0b\x7f\x80\xff;\n", 8)),

        // Preprocessor and label lines.
        same("PreprocessorAtColumnZero", "{\n   #if X\ny;\n#endif\n}\n", "{\n#if X\n  y;\n#endif\n}\n"),
        same("PreprocessorBlanksNormalised", "#define  A\t 1  \n", "#define A 1\n"),
        same("PreprocessorBraceCounts", "#define X {\nint y;\n", "#define X {\n  int y;\n"),
        same("PreprocessorAssignDoesNotContinue", "#define A = 1\nint b;\n", "#define A = 1\nint b;\n"),
        same("PreprocessorContinuationAssignContinues", "#define A \\\n b = 1\nint c;\n",
             "#define A \\\nb = 1\n  int c;\n"),
        same("LabelOneColumnLeft", "{\nagain:\ngoto again;\n}\n", "{\n again:\n  goto again;\n}\n"),
        same("LabelWithTrailingBlanks", "{\n{\nx:  \n}\n}\n", "{\n  {\n   x:\n  }\n}\n"),
        same("LabelWithoutIndentationWrittenWhole", "top:\nx;\n", "top:\nx;\n"),
        same("LabelRuleSkippedAtEndOfInput", "{\nx:", "{\n  x:\n"),
        {"LabelRuleSkippedAfterLineComment", "{\ncase 1: //\n}\n",
         "{\n" + toColumn40("  case 1:") + "//\n}\n", "{\n  case 1: \n}\n"},

        // Blank lines.
        same("LeadingBlankLinesDropped", "\n\n  \nx;\n", "x;\n"),
        same("BlankRunBecomesOne", "a;\n\n\n \t\n\nb;\n", "a;\n\nb;\n"),
        same("BlankRunWithFormFeedsBecomesOne", "a;\n\n\f\v\n\nb;\n", "a;\n\nb;\n"),
        same("BlankBeforeClosingBraceDropped", "{\na;\n\n\n}\n", "{\n  a;\n}\n"),
        same("TrailingBlankLineKept", "a;\n\n", "a;\n\n"),
        same("BlankAtEndAfterBlanks", "a;\n   ", "a;\n\n"),

        // Line ends.
        same("CarriageReturnLineFeed", "a;\r\nb;\r\n", "a;\nb;\n"),
        same("LineFeedCarriageReturn", "a;\n\rb;\n", "a;\nb;\n"),
        same("CarriageReturnsAlone", "a;\rb;\r", "a;\nb;\n"),
        same("TwoCarriageReturnsGiveBlankLine", "a;\r\rb;\r", "a;\n\nb;\n"),
        same("TwoLineFeedsGiveBlankLine", "a;\n\nb;\n", "a;\n\nb;\n"),
        same("MixedPairsCountOnce", "a;\r\n\r\nb;\n", "a;\n\nb;\n"),

        // Literals.
        same("BracesInStringIgnored", "f(\"{(\");\ng;\n", "f(\"{(\");\ng;\n"),
        same("AssignInStringIgnored", "puts \"a=b\"\nx;\n", "puts \"a=b\"\nx;\n"),
        same("BracesInCharIgnored", "c = '{';\nd;\n", "c = '{';\nd;\n"),
        same("BlanksInStringKept", "s = \"a \t  b\";\n", "s = \"a \t  b\";\n"),
        {"CommentInStringIsText", "s = \"/* x */\"; // y\n",
         "s = \"/* x */\";" + sp(26) + "// y\n", "s = \"/* x */\"; \n"},
        same("EscapedQuoteStaysInString", "s = \"a\\\"{\";\nt;\n", "s = \"a\\\"{\";\nt;\n"),
        same("EvenBackslashesEndString", "s = \"a\\\\\"{\nt;\n", "s = \"a\\\\\"{\n  t;\n"),
        same("ThreeBackslashesEscape", "s = \"\\\\\\\"{\";\nt;\n", "s = \"\\\\\\\"{\";\nt;\n"),
        same("EscapedApostrophe", "c = '\\'';\n{\nx;\n}\n", "c = '\\'';\n{\n  x;\n}\n"),
        same("EscapedBackslashChar", "c = '\\\\'; {\nx;\n", "c = '\\\\'; {\n  x;\n"),
        same("QuoteInsideCharLiteral", "c = '\"'; {\nx;\n", "c = '\"'; {\n  x;\n"),
        same("StringContinuedAfterBackslashNewline", "s = \"abc\\\n     def\";\nx;\n",
             "s = \"abc\\\n  def\";\nx;\n"),
        same("StringLineEndKeepsTrailingBlanks", "s = \"ab  \\\n\";\n", "s = \"ab  \\\n  \";\n"),
        same("EndOfInputInString", "x = \"abc", "x = \"abc\n"),
        same("EndOfInputInChar", "x = 'a", "x = 'a\n"),

        // Comments after code move to column 40.
        {"BlockCommentAfterCode", "x = 1; /* c */\n", toColumn40("x = 1;") + "/* c */\n", "x = 1;\n"},
        {"LineCommentAfterCode", "x = 1; // c\n", toColumn40("x = 1;") + "// c\n", "x = 1; \n"},
        {"CommentWithoutBlankBefore", "x=1;//c\n", toColumn40("x=1;") + "//c\n", "x=1;\n"},
        {"CommentAtColumn38Moves", std::string(37, 'a') + " // c\n",
         std::string(37, 'a') + sp(3) + "// c\n", std::string(37, 'a') + " \n"},
        {"CommentAtColumn39Stays", std::string(38, 'a') + " // c\n",
         std::string(38, 'a') + " // c\n", std::string(38, 'a') + " \n"},
        {"CommentFurtherRightStays", std::string(50, 'a') + " /* c */\n",
         std::string(50, 'a') + " /* c */\n", std::string(50, 'a') + "\n"},
        {"CommentBeginningTextStays", "{\n// c\n/* d */\n}\n", "{\n  // c\n  /* d */\n}\n",
         "{\n  \n}\n"},
        {"LineCommentKeepsItsBlanks", "x; // a\t  b \t\n", toColumn40("x;") + "// a\t  b \t\n", "x; \n"},
        {"CommentAfterAssignKeepsContinuation", "x = // c\n1;\n", toColumn40("x =") + "// c\n  1;\n",
         "x = \n  1;\n"},

        // Block comments.
        {"BlockCommentKeepsTabs", "/*\ta  \t*/\n", "/*\ta  \t*/\n", ""},
        {"TextAfterBlockCommentStartsNewLine", "{\na; /* c */ b;\n}\n",
         "{\n" + toColumn40("  a;") + "/* c */\n  b;\n}\n", "{\n  a;  b;\n}\n"},
        {"CommentThenCodeAtLineStart", "{\n/* c */ x;\n}\n", "{\n  /* c */\n  x;\n}\n", "{\n  x;\n}\n"},
        {"CommentOnlyLineStripped", "a;\n/* c */\nb;\n", "a;\n/* c */\nb;\n", "a;\n\nb;\n"},
        {"CommentOnlyLineAfterBlankDropped", "a;\n\n/* c */\nb;\n", "a;\n\n/* c */\nb;\n",
         "a;\n\nb;\n"},
        {"BlanksAfterCommentBeforeLineEnd", "{\n/* c */   \nx;\n}\n", "{\n  /* c */\n  x;\n}\n",
         "{\n\n  x;\n}\n"},
        {"CommentContinuationLines", "int x; /* first\n* second\nthird\n\n*/\ny;\n",
         toColumn40("int x;") + "/* first\n" + sp(41) + "* second\n" + sp(43) + "third\n" + sp(43) +
             "\n" + sp(41) + "*/\ny;\n",
         "int x;\ny;\n"},
        {"CommentContinuationAtDepthOne", "{\n/*\n* a\n  b\n*/\n}\n", "{\n  /*\n   * a\n     b\n   */\n}\n",
         "{\n}\n"},
        {"CommentBlankLinesFollowBlankRule", "/* a\n\n\n*/\n", "/* a\n   \n */\n", ""},
        {"OpeningStarDoesNotClose", "/*/ still */ x;\n", "/*/ still */\nx;\n", "x;\n"},
        {"StarSlashAfterOpeningCloses", "/**/x;\n", "/**/\nx;\n", "x;\n"},
        {"ClosingSplitAcrossLinesDoesNotClose", "/* a *\n/ b */ c;\n", "/* a *\n   / b */\nc;\n",
         "c;\n"},
        {"BlockCommentThenCodeOnNextLines", "/* a\nb */ c;\n", "/* a\n   b */\nc;\n", "c;\n"},
        {"BracesInCommentsIgnored", "/* { ( = */\n// {\nx;\n", "/* { ( = */\n// {\nx;\n", "\nx;\n"},
        {"StrippedCommentBetweenCode", "a /* x */ b;\n", toColumn40("a") + "/* x */\nb;\n", "a  b;\n"},
        {"StrippedCommentSpanningLines", "a; /* x\ny */ b;\nc;\n", toColumn40("a;") + "/* x\n" + sp(43) +
             "y */\nb;\nc;\n", "a;  b;\nc;\n"},
        {"StrippedCommentBeforeClosingBrace", "{\nx;\n/* c */\n}\n", "{\n  x;\n  /* c */\n}\n",
         "{\n  x;\n}\n"},
        {"SlashAfterStrippedComment", "a/* x *//b;\n", toColumn40("a") + "/* x */\n/b;\n", "a /b;\n"},
        // A stripped comment counts as a blank: code on both sides of it stays apart.
        {"StrippedCommentBetweenTokens", "int/**/x = a/**/b;\n",
         toColumn40("int") + "/**/\n" + toColumn40("x = a") + "/**/\n  b;\n", "int x = a b;\n"},
        {"StrippedCommentBeforeSemicolon", "a/**/;\n", toColumn40("a") + "/**/\n;\n", "a;\n"},
        {"StrippedCommentOverLinesBetweenTokens", "a/* x\n y */b;\n",
         toColumn40("a") + "/* x\n" + sp(43) + "y */\nb;\n", "a b;\n"},
        {"EndOfInputInBlockComment", "x; /* abc", toColumn40("x;") + "/* abc\n", "x; \n"},
        {"EndOfInputInLineComment", "// abc", "// abc\n", "\n"},
        {"EndOfInputAfterComment", "/* c */   ", "/* c */\n", ""},
        {"DivisionIsNotComment", "a = b / *p; c = d/ /e;\n", "a = b / *p; c = d/ /e;\n",
         "a = b / *p; c = d/ /e;\n"},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// A failing test then shows the row's name as its parameter instead of a dump of the struct's
// bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Holds no state of its own; GetParam supplies the row. Each TEST_P on this fixture runs once per
// row, so a row added to the table gives two more tests without further code.
class IndentRules : public testing::TestWithParam<Case> {};

// The re-indenter and the model are each compared with the text in the table and not with one
// another, so a mistake that both share still fails.
TEST_P(IndentRules, CommentsKept) {
    const Case &c = GetParam();
    IndentRun run = indent(c.input, false);
    // EXPECT and not ASSERT, so that a wrong result code does not hide the comparisons after it:
    // the output collected up to a failure shows how far the run got.
    EXPECT_EQ(run.result, INDENT_OK);
    EXPECT_EQ(run.output, c.kept);
    // The message tells this failure from the one before it, which has the same expected text. If
    // this check alone fails, it is the model that departs from the table.
    EXPECT_EQ(referenceIndent(c.input, false), c.kept) << "reference model";
}

// For rows made by `same` the expected text equals that of CommentsKept, so here they check that
// stripping leaves text without comments alone.
TEST_P(IndentRules, CommentsStripped) {
    const Case &c = GetParam();
    IndentRun run = indent(c.input, true);
    EXPECT_EQ(run.result, INDENT_OK);
    // Blanks at line ends count. A stripped line comment leaves the blank before it, so `x = 1; //
    // c` becomes `x = 1; ` with its last blank, while a block comment that closes at the line's
    // end takes that blank along. A line holding just a block comment turns into a blank line and
    // falls under the blank-line rules: it remains between `a;` and `b;`, but disappears at the
    // start of the output or before a closing brace. A line comment there still leaves its line
    // end, as the leading one in BracesInCommentsIgnored shows.
    EXPECT_EQ(run.output, c.stripped);
    EXPECT_EQ(referenceIndent(c.input, true), c.stripped) << "reference model";
}

// The table is built while GoogleTest registers the tests, and ValuesIn keeps its own copy of the
// rows, so the temporary vector may go. The lambda puts the row's name where an index would stand,
// as in Table/IndentRules.CommentsKept/EmptyInput, so a test keeps its name when rows are inserted
// before it.
INSTANTIATE_TEST_SUITE_P(Table, IndentRules, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

}  // namespace
}  // namespace reindent_test
