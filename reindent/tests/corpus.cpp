/*
 * Builds pseudo-random C-like text by appending whole items (a comment, directives, tables, a
 * function or blank lines) to one string until it is long enough. The choices come from a single
 * engine seeded at construction, so each draw decides what later ones yield: adding, removing or
 * reordering a draw, or resizing a list that is picked from, changes the text after it for a given
 * seed. Functions recurse through blocks and statements to a bounded depth, and nearly all text
 * passes through one line writer that adds the untidy indentation and line ends.
 */
#include "corpus.h"

#include <initializer_list>
#include <random>

namespace reindent_test {
namespace {

// Writes the text. Only the engine's own numbers are used (its sequence is fixed
// by the standard; the distributions' are not), so the text is the same everywhere.
class Writer {
public:
    explicit Writer(std::uint32_t seed) : random_(seed) {}

    // Stops only between items, so the result may run past the requested size but never ends
    // inside a construct; 0 gives an empty text. The buffer is moved out, so a Writer serves one
    // call.
    std::string take(std::size_t bytes) {
        while (text_.size() < bytes) item();
        return std::move(text_);
    }

private:
    // Gives 0 to n - 1; n must not be 0.
    unsigned pick(unsigned n) { return static_cast<unsigned>(random_() % n); }
    // The parts in order: the elements of a braced list are made in order, which
    // the operands of a chain of '+' are not.
    static std::string cat(std::initializer_list<std::string> parts) {
        std::string s;
        for (const std::string &part : parts) s += part;
        return s;
    }
    bool chance(unsigned percent) { return pick(100) < percent; }
    std::string name() {
        static const char *const names[] = {"count", "value", "p", "buffer", "next", "i", "state", "len", "flags"};
        return std::string(names[pick(std::size(names))]) + std::to_string(pick(100));
    }
    // Old indentation, which the re-indenter replaces: blanks and tabs.
    std::string junkIndent() {
        static const char *const indents[] = {"", "  ", "    ", "\t", "\t  ", "        ", " \t "};
        return indents[pick(std::size(indents))];
    }
    // An empty s still gets indentation, so such a blank line may hold blanks or tabs.
    void line(const std::string &s) {
        text_ += junkIndent() + s;
        if (chance(3)) text_ += chance(50) ? " " : " \t";  // trailing blanks
        text_ += crlf_ ? "\r\n" : "\n";
    }

    void item() {
        // Drawn once per item, so the lines of one function or table all end alike while the text
        // as a whole mixes both endings.
        crlf_ = chance(5);
        switch (pick(7)) {
        case 0: headerComment(); break;
        case 1: directives(); break;
        case 2: table(); break;
        // Three of the seven values lead here, so functions are the most frequent item.
        case 3:
        case 4:
        case 5: function(); break;
        case 6: text_ += "\n\n\n"; break;  // a run of blank lines
        }
    }

    void headerComment() {
        line("/*");
        // n is drawn once, before the loop; drawing in the condition would use up a number on each
        // pass.
        for (unsigned i = 0, n = 1 + pick(6); i < n; ++i)
            line(cat({" * ", name(), " holds the ", name(), " (a / b * c, \"quoted\", 'q', {braces} = 1);"}));
        if (chance(30)) line("");
        line(" */");
        if (chance(20)) line(cat({"/* one line, then code */ int ", name(), ";"}));
    }

    void directives() {
        line(cat({"#include <", name(), ".h>"}));
        line(cat({"#define ", name(), "(a, b) \\"}));
        line("    ((a) + \\");
        line("     (b) == 1)");
        line(cat({"#if defined(", name(), ") && LEVEL >= 2 /* why */"}));
        line("#define TEXT \"a \\\"quoted\\\" {text}\"");
        line("#else");
        // The brace opened here is closed by the next directive, so the nesting is level again
        // after the group.
        line("#define OPEN {  /* a brace on a directive line counts */");
        line("#define CLOSE }");
        line("#endif");
    }

    void table() {
        line(cat({"static const int ", name(), "[] = {"}));
        for (unsigned i = 0, n = 1 + pick(5); i < n; ++i)
            line(cat({std::to_string(pick(1000)), ", ", std::to_string(pick(1000)), ",   /* row */"}));
        line("};");
        line(cat({"struct ", name(), " ", name(), " ="}));
        line("{ 1, 2 };");
    }

    void function() {
        line(cat({"static int ", name(), "(int ", name(), ", const char *", name(), ")"}));
        line("{");
        block(0);
        if (chance(30)) line("");  // a blank line before the '}'
        line("}");
        if (chance(50)) line("");
    }

    void block(unsigned depth) {
        for (unsigned i = 0, n = 2 + pick(6); i < n; ++i) statement(depth);
    }

    void statement(unsigned depth) {
        const std::string a = name(), b = name();
        // Cases 12 to 15 are the ones that open a nested block. At depth 3 only 0 to 11 can be
        // drawn, which ends the recursion: a function's blocks have depths 0 to 3.
        switch (pick(depth < 3 ? 16 : 12)) {
        case 0: line(a + " = " + b + " + 1;"); break;
        case 1:  // broken after '='
            line(a + " =");
            line(b + " * 2;");
            break;
        case 2:  // broken after a comma inside parentheses
            line("call(" + a + ",");
            line(b + ", \"text with \\\"escapes\\\" \\\\ and \\n\", '\\'');");
            break;
        case 3: line(a + "++;  // a line comment: {" + b + "} = \"x\""); break;
        case 4: line(b + "--; /* a comment after code */"); break;
        case 5:
            line("/* a comment, then code */ " + a + " = 0;");
            break;
        // Comment marks inside a string and a quote inside a character literal must not open
        // anything.
        case 6: line("c = '\\\\'; d = '\"'; s = \"a/*b*/c//d\";"); break;
        case 7:
            line("s = \"a string continued \\");
            line("over a line\";");
            break;
        case 8:
            if (chance(10))
                longLine();
            else
                line(a + " = (" + b + " & 0x" + std::to_string(pick(10000)) + ") != 0;");
            break;
        case 9: line(a + "   =\t" + b + "   ;"); break;  // blanks and tabs between tokens
        case 10:
            line("/* a comment");
            line("   of two lines */");
            break;
        case 11:
            line(a + ":");  // a goto label
            line("goto " + a + ";");
            break;
        case 12:
        case 13:
            line("if (" + a + " == " + b + ") {");
            block(depth + 1);
            line("}");
            break;
        // The condition leaves two parentheses open after its first line, one after the second and
        // none after the third.
        case 14:
            line("while ((" + a + " &&");
            line(b + ") ||");
            line("other)");
            line("{");
            block(depth + 1);
            line("}");
            break;
        case 15:
            line("switch (" + a + ") {");
            line("case 1:");
            block(depth + 1);
            line("break;");
            line("default:");
            line("break;");
            line("}");
            break;
        }
    }

    // A line of several kilobytes: an expression, with a comment behind it.
    void longLine() {
        // Each seventh name closes one parenthesis and opens another, so exactly one stays open
        // throughout. The text always stops after an operator or an opening parenthesis, and the
        // final 0 supplies the missing operand: with n = 100, the last i is 99, 99 % 7 is 1, and
        // the line ends in " + 0);".
        std::string s = name() + " = f(";
        for (unsigned i = 0, n = 100 + pick(1000); i < n; ++i) {
            s += name();
            s += i % 7 == 6 ? ") + (" : " + ";
        }
        line(s + "0); /* long */");
    }

    std::mt19937 random_;
    std::string text_;
    bool crlf_ = false;
};

}  // namespace

std::string generatedCorpus(std::size_t bytes, std::uint32_t seed) { return Writer(seed).take(bytes); }

}  // namespace reindent_test
