// The command-line call of a block plug-in: argument checks, record binding, own
// records, installed callbacks, the version stamp and the size column.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "hostsim/runtime/host_record.h"

using namespace hostsim;

namespace {

// Formats with %p as the test blocks do, so that an address can be searched for in their printed
// text.
std::string ptr(const void *p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// Fixture for calls made with plain argument arrays. SetUp throws away text left from earlier, so
// that each test reads only what its own calls print.
struct CommandLine : ::testing::Test {
    Loader loader{{VA_BIN_DIR}};
    void SetUp() override { takeOutput(); }

    // A command-line call; slots 0 to 3 as given, then the dialog parameters.
    CallResult call(const std::string &block, int nlhs, std::vector<ArrayPtr> args) {
        // The plug-in gets borrowed pointers; args keeps ownership of the arrays until the call
        // has returned.
        std::vector<const hxArray *> prhs;
        for (auto &a : args) prhs.push_back(a.get());
        return loader.load(block).call(nlhs, prhs);
    }
    // Builds slots 0 to 3, with the record reference in slot 1 and FLAG in slot 3. Callers append
    // dialog parameters, which thus start at slot 4. The arrays are moved in one at a time because
    // an initializer list would have to copy them.
    static std::vector<ArrayPtr> with(ArrayPtr flag, ArrayPtr ref = makeEmpty()) {
        std::vector<ArrayPtr> v;
        v.push_back(makeEmpty());
        v.push_back(std::move(ref));
        v.push_back(makeEmpty());
        v.push_back(std::move(flag));
        return v;
    }
};

// Each case breaks one argument rule, or two where the order of checks matters, and expects the
// exact message, no outputs and no printed text. The cases run for both interfaces, since the
// messages differ only in the block name.
TEST_F(CommandLine, ArgumentMessagesNameTheBlock) {
    struct Case {
        const char *block;
        int nlhs;
        // A function rather than a ready vector, so that each case builds its arrays just before
        // the call that consumes them.
        std::function<std::vector<ArrayPtr>()> args;
        std::string message;
    };
    auto label = [](const std::string &b) { return "PLX S-function \"" + b + "\""; };
    // Dropping FLAG leaves three arguments, one short of the minimum of four.
    auto three = [] {
        auto v = with(makeScalar(0));
        v.pop_back();
        return v;
    };
    std::vector<Case> cases;
    for (const char *b : {"testvec", "testport"}) {
        std::string integer = "The 4th right hand argument, FLAG, passed to " + label(b) + " must be an integer";
        cases.push_back({b, 0, three, label(b) + " must be be called with at least 4 right hand arguments"});
        // The count of right-hand arguments is checked before the left-hand one.
        cases.push_back({b, 2, three, label(b) + " must be be called with at least 4 right hand arguments"});
        cases.push_back({b, 2, [] { return with(makeScalar(0)); }, label(b) + " called with too many left hand arguments"});
        cases.push_back({b, 0, [] { return with(makeRow({0, 0})); }, integer});
        cases.push_back({b, 0, [] { return with(makeEmpty()); }, integer});
        cases.push_back({b, 0, [] { return with(makeScalar(0.5)); }, integer});
        cases.push_back({b, 0, [] { return with(makeScalar(std::nan(""))); }, integer});
        cases.push_back({b, 0, [] { return with(makeComplex(1, 1, {0}, {0})); }, integer});
        cases.push_back({b, 0, [] { return with(makeText("0")); }, integer});
        // 2 is a proper integer, so it passes the integer check and is refused as a flag.
        cases.push_back({b, 0, [] { return with(makeScalar(2)); }, "Invalid flag passed to " + label(b)});
        cases.push_back({b, 0, [] { return with(makeScalar(-3)); }, "Invalid flag passed to " + label(b)});
        // FLAG goes through a 32-bit integer: a value that has none is no integer.
        cases.push_back({b, 0, [] { return with(makeScalar(INFINITY)); }, integer});
        cases.push_back({b, 0, [] { return with(makeScalar(1e10)); }, integer});
        // This is the lowest 32-bit integer, so it converts and fails only as a flag. 1e10 above
        // does not fit and fails the earlier integer check.
        cases.push_back({b, 0, [] { return with(makeScalar(-2147483648.0)); }, "Invalid flag passed to " + label(b)});
    }
    for (Case &c : cases) {
        CallResult r = call(c.block, c.nlhs, c.args());
        EXPECT_FALSE(r.ok) << c.message;
        EXPECT_EQ(r.error, c.message);
        EXPECT_TRUE(r.outputs.empty());
        EXPECT_EQ(takeOutput(), "") << "mdlInitializeSizes ran after a failed check";
    }
}

// None of these slot 1 values is accepted as a reference to a host record: wrong shape, wrong
// type, or a second element that is not exactly 5200229. Each time the plug-in works on a record
// of its own instead of reporting an error, and counts the arguments after FLAG as dialog
// parameters.
TEST_F(CommandLine, OwnRecordTakesTheParametersFromSlotFourOn) {
    struct Case {
        const char *what;
        std::function<ArrayPtr()> ref;
        int extra;  // dialog parameters after the FLAG
    };
    const Case cases[] = {
        {"no parameters", [] { return makeEmpty(); }, 0},
        {"three parameters", [] { return makeEmpty(); }, 3},
        {"three rows", [] { return makeMatrix(3, 1, {1, 5200229, 0}); }, 2},
        {"magic not exact", [] { return makeMatrix(2, 1, {1, 5200229.5}); }, 1},
        {"magic in a row", [] { return makeRow({1, 5200229}); }, 1},
        {"text", [] { return makeText("ab"); }, 1},
    };
    for (const Case &c : cases) {
        auto args = with(makeScalar(0), c.ref());
        for (int i = 0; i < c.extra; ++i) args.push_back(makeScalar(i));
        CallResult r = call("testvec", 0, std::move(args));
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
        std::string out = takeOutput();
        // An own record reports context 1, where the host record further down reports 0. With
        // three extra arguments the text must contain " params=3 version=5200214 context=1".
        EXPECT_NE(out.find(" params=" + std::to_string(c.extra) + " version=5200214 context=1\n"),
                  std::string::npos)
            << c.what << ": " << out;
    }
    // Own records must be released before the call returns; a block still allocated here is a leak
    // from one of the six calls.
    EXPECT_EQ(liveCallocBlocks(), 0u);
}

// Gives nearly every size field a distinct negative number and reads them back through the
// returned column. Negative values tell the two readings apart: field 14 holds -15 and comes back
// as -15, while field 15 holds -16 and comes back as 4294967296 - 16 = 4294967280.
TEST_F(CommandLine, SizeColumnReadsFifteenToEighteenAndTwentyThreeUnsigned) {
    std::vector<double> pairs;
    for (int i = 0; i < 38; ++i) {
        // Storing a pair here would overwrite the stamp that is expected in the column below.
        if (i == 19) continue;  // the version stamp
        pairs.push_back(i);
        pairs.push_back(-1 - i);
    }
    auto args = with(makeScalar(0));
    args.push_back(makeRow(pairs));
    CallResult r = call("testvec", 1, std::move(args));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.outputs.size(), 1u);
    const hxArray *column = r.outputs[0].get();
    ASSERT_EQ(column->m, 38u);
    ASSERT_EQ(column->n, 1u);
    ASSERT_FALSE(column->isComplex);
    for (int i = 0; i < 38; ++i) {
        double expected = -1.0 - i;
        // No pair was given for this field, so it must still hold the vector interface's version.
        if (i == 19) expected = 5200214;
        else if ((i >= 15 && i <= 18) || i == 23) expected = 4294967296.0 + expected;
        EXPECT_EQ(column->re[i], expected) << "size field " << i;
    }
}

// Port blocks carry version 5200229 and vector blocks 5200214. The stamp must be in place before
// mdlInitializeSizes runs, because the callback prints it.
TEST_F(CommandLine, PortBlockStampsItsVersion) {
    CallResult r = call("testport", 0, with(makeScalar(0)));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.outputs[0]->re[19], 5200229);
    EXPECT_NE(takeOutput().find("version=5200229 context=1"), std::string::npos);
}

// Zero ports is a valid registration with result 1 and no array; a negative count is refused with
// result 0 and leaves the count at 0. In the column, field 3 is the number of inputs and field 2
// the number of outputs.
TEST_F(CommandLine, OwnRecordRegistersPortsWithZeroedArrays) {
    struct Case {
        double in, out;
        const char *printed;  // counts and results; the pointers are checked apart
    } const cases[] = {
        {2, 3, "registered inputs=2 outputs=3 results=1,1"},
        {0, 0, "registered inputs=0 outputs=0 results=1,1"},
        {-1, -4, "registered inputs=0 outputs=0 results=0,0"},
    };
    for (const Case &c : cases) {
        auto args = with(makeScalar(0));
        args.push_back(makeRow({c.in, c.out}));
        CallResult r = call("testport", 0, std::move(args));
        ASSERT_TRUE(r.ok);
        std::string out = takeOutput();
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        // Testing the input count alone is enough, because in these cases inputs and outputs are
        // either both positive or both not.
        bool allocated = c.in > 0;
        // The text "(nil)" is how glibc prints a null pointer. The search finds the pair only if
        // both pointers are null, so one non-null array already counts as allocated.
        EXPECT_EQ(out.find("ports=(nil),(nil)") == std::string::npos, allocated) << out;
        EXPECT_EQ(r.outputs[0]->re[3], c.in > 0 ? c.in : 0);
        EXPECT_EQ(r.outputs[0]->re[2], c.out > 0 ? c.out : 0);
    }
    // The port arrays belong to the plug-in's own record and must go away with it.
    EXPECT_EQ(liveCallocBlocks(), 0u);
}

// Makes the first allocation fail, which must end in an error message and not in a crash.
TEST_F(CommandLine, OwnRecordWithoutMemoryIsAClearError) {
    failCallocAt(1);
    CallResult r = call("testvec", 0, with(makeScalar(0)));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("out of memory"), std::string::npos) << r.error;
    // Turns the forced failure off again for later tests. The checks above are EXPECT and not
    // ASSERT, so this line is reached even when they fail.
    failCallocAt(0);
}

// A host record whose every word holds a pattern first, so that a write to a word
// the framework must not touch shows.
struct Patterned {
    // A nonzero byte, so that clearing a word to zero shows up as a change too.
    static constexpr unsigned char kPattern = 0xA5;
    HostRecord host;
    std::vector<unsigned char> before;
    explicit Patterned(const char *name) : host(name, {}) {
        BlockRecord *S = host.record();
        // The copy saves the pointers that the memset below wipes out and that the call still
        // needs.
        BlockRecord kept = *S;
        std::memset(S, kPattern, sizeof *S);
        S->sfunctionName = kept.sfunctionName;
        // The record is its own root, so an error message would land in this record.
        S->rootRecord = S;
        S->errorStatus = nullptr;
        S->extension = kept.extension;
        S->regNumInputPortsFcn = kept.regNumInputPortsFcn;
        S->regNumInputPortsContext = kept.regNumInputPortsContext;
        S->regNumOutputPortsFcn = kept.regNumOutputPortsFcn;
        S->regNumOutputPortsContext = kept.regNumOutputPortsContext;
        // With no parameters, testport returns before it registers ports and testvec before it
        // stores pairs. Neither then follows the null params pointer or changes a size field.
        S->numParamsGiven.value = 0;
        S->params = nullptr;
        S->paramFlags = nullptr;
        // Taken after the fields above are restored, so that their repair does not count as a
        // change.
        before.assign(reinterpret_cast<unsigned char *>(S), reinterpret_cast<unsigned char *>(S + 1));
    }
    // Bytes that differ from before, as word indices.
    std::vector<std::size_t> changedWords() {
        // Bytes are scanned in ascending order, so comparing with the last entry is enough to list
        // each word once. With 8-byte words, a change in byte 196 gives word 24.
        std::vector<std::size_t> words;
        auto *now = reinterpret_cast<unsigned char *>(host.record());
        for (std::size_t i = 0; i < before.size(); ++i)
            if (now[i] != before[i] && (words.empty() || words.back() != i / PLX_WORD_SIZE))
                words.push_back(i / PLX_WORD_SIZE);
        return words;
    }
};

// Compares the whole record before and after setup for three blocks. A missing word means a
// callback was not installed, and an extra one means the framework wrote where the host's data
// belongs.
TEST_F(CommandLine, HostRecordGetsCallbacksAndVersionAndNothingElse) {
    Patterned vec("testvec");
    CallResult r = vec.host.setup(loader.load("testvec"), false);
    ASSERT_TRUE(r.ok) << r.error;
    BlockRecord *S = vec.host.record();
    // Context 0 is read from the host's extension, which lies outside the patterned record.
    EXPECT_NE(takeOutput().find("mdlInitializeSizes S=" + ptr(S) + " params=0 version=5200214 context=0"),
              std::string::npos);
    // Written: the version (word 5 + 19) and the slots of the vector interface.
    std::vector<std::size_t> expected = {24, 104, 111, 116, 118, 120, 121, 122, 123, 124, 125};
    EXPECT_EQ(vec.changedWords(), expected);

    Patterned port("testport");
    r = port.host.setup(loader.load("testport"), false);
    ASSERT_TRUE(r.ok) << r.error;
    // Against the vector list, words 114, 115 and 117 are added and 122 and 123 are no longer
    // written.
    expected = {24, 104, 111, 114, 115, 116, 117, 118, 120, 121, 124, 125};
    EXPECT_EQ(port.changedWords(), expected);

    Patterned minimal("testportmin");
    r = minimal.host.setup(loader.load("testportmin"), false);
    ASSERT_TRUE(r.ok) << r.error;
    // Words 114, 116, 117 and 118 drop out, one for each of the four optional callbacks this block
    // lacks. Their slots keep the pattern; they are not cleared to null.
    expected = {24, 104, 111, 115, 120, 121, 124, 125};
    EXPECT_EQ(minimal.changedWords(), expected);
}

#if UINTPTR_MAX > 0xFFFFFFFFu
// Built only where pointers are wider than 32 bits, since otherwise a word has no second half. If
// a read took in the whole word, the pattern in the high half would spoil each value checked here.
TEST_F(CommandLine, SizeFieldIsTheLowHalfOfItsWord) {
    Patterned vec("testvec");  // high halves hold the pattern
    CallResult r = vec.host.setup(loader.load("testvec"), false);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.outputs[0]->re[19], 5200214);
    // Field 0 is read as signed, so the pattern gives -1515870811. Field 15 holds the same bytes
    // but is read as unsigned and gives 2779096485.
    EXPECT_EQ(r.outputs[0]->re[0], static_cast<int32_t>(0xA5A5A5A5u));
    EXPECT_EQ(r.outputs[0]->re[15], 0xA5A5A5A5u);
}
#endif

// A port block refuses a wrong name in contexts 0 and 1, a vector block only in context 2. A
// refusal must come before anything is written to the host's record.
TEST_F(CommandLine, NameCheckByInterface) {
    struct Case {
        const char *block;
        const char *hostName;
        int32_t context;
        bool refused;
    } const cases[] = {
        {"testport", "testport", 0, false},
        {"testport", "Testport", 0, true},  // case matters
        {"testport", "testpor", 1, true},
        {"testvec", "other", 0, false},     // vector interface: checked only in context 2
        {"testvec", "other", 1, false},
        {"testvec", "other", 2, true},
        {"testvec", "testvec", 2, false},
    };
    for (const Case &c : cases) {
        HostRecord host(c.hostName, {});
        // Must be set before setup, because the name check reads it during that call.
        host.extension().callContext.value = c.context;
        CallResult r = host.setup(loader.load(c.block), false);
        EXPECT_EQ(!r.ok, c.refused) << c.block << " as " << c.hostName;
        if (c.refused) {
            EXPECT_EQ(r.error, std::string("S-function name mismatch. Name in source is \"#define "
                                           "S_FUNCTION_NAME ") +
                                   c.block + "\", whereas name of the S-function PLX file is \"" +
                                   c.hostName + "\". The source needs to be updated");
            EXPECT_EQ(host.record()->mdlInitializeSizes, nullptr) << "callbacks installed after refusal";
            // The version stamp, like the callbacks, is written only after the name has been
            // accepted.
            EXPECT_EQ(host.record()->sizes.version.value, 0);
        } else {
            EXPECT_NE(host.record()->mdlComputeOutputs.port, nullptr);
        }
    }
}

// The host name of 400 characters cannot fit. The fixed text takes 124 of the 255 characters kept,
// so exactly 131 of the x characters remain, and the closing quote and last sentence are lost.
TEST_F(CommandLine, LongNameMismatchIsCutToTheMessageBuffer) {
    std::string longName(400, 'x');
    HostRecord host(longName, {});
    CallResult r = host.setup(loader.load("testport"), false);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.size(), 255u);
    std::string start = "S-function name mismatch. Name in source is \"#define S_FUNCTION_NAME testport\", "
                        "whereas name of the S-function PLX file is \"";
    EXPECT_EQ(r.error.substr(0, start.size()), start);
    EXPECT_EQ(r.error.substr(start.size()), std::string(255 - start.size(), 'x'));
}

}  // namespace
