// The code-generation record writers against the host's recording writer.
#include <gtest/gtest.h>

#include "framework/block.h"
#include "hostsim/runtime/host_record.h"
#include "tests/support/recording_writer.h"

using namespace hostsim;

namespace {

// The writers are called directly on a bare host record, with no block loaded. S is initialized
// from host and so must be declared after it. GoogleTest builds a new fixture for each test, so
// every test starts with no recorded calls and no error.
struct Writers : ::testing::Test {
    RecordingHostRecord host{"block", {}};
    BlockRecord *S = host.record();
    // One line of text per call. A name-value record reads type, name, value, data type id and
    // rows x columns, so "nv 4 Ch 1,2,3 0 3x1" is a type 4 record of three values with id 0.
    std::string calls() { return host.writer().render(); }
    std::string error() { return host.error() ? host.error() : ""; }
};

TEST_F(Writers, LineIsPassedThroughWithItsResult) {
    EXPECT_EQ(ssWriteKGXLine(S, "Block {"), 1);
    // The call number counts the calls recorded since the list was last cleared: "Block {" was the
    // first, so "}" is the second and gets 7. The writer must hand that value back unchanged and
    // store no message.
    host.writer().failAt(2, 7);
    EXPECT_EQ(ssWriteKGXLine(S, "}"), 7);
    EXPECT_EQ(calls(), "line Block {\nline }\n");
    EXPECT_EQ(error(), "");
}

TEST_F(Writers, NameValuePairByType) {
    const char *text = "0x300";
    double one = 2.5, vec[] = {1, 2, 3}, mat[] = {1, 2, 3, 4, 5, 6};
    // The arguments after the name depend on the type: a text for QSTR; a pointer and data type id
    // for NUM; then a length for DTYPE_VECT, or rows and columns for DTYPE_2DMAT. VECT_PTR takes a
    // pointer and a length but no id. A length n is passed on as n x 1.
    EXPECT_EQ(ssWriteKGXNameValuePair(S, SSWRITE_VALUE_QSTR, "Base", text), 1);
    EXPECT_EQ(ssWriteKGXNameValuePair(S, SSWRITE_VALUE_NUM, "Gain", &one, 0), 1);
    EXPECT_EQ(ssWriteKGXNameValuePair(S, SSWRITE_VALUE_DTYPE_VECT, "Ch", vec, 0, 3), 1);
    EXPECT_EQ(ssWriteKGXNameValuePair(S, SSWRITE_VALUE_DTYPE_2DMAT, "M", mat, 0, 2, 3), 1);
    EXPECT_EQ(ssWriteKGXNameValuePair(S, SSWRITE_VALUE_VECT_PTR, "P", vec, 3), 1);
    EXPECT_EQ(calls(),
              "nv 1 Base \"0x300\" 0 1x1\n"
              "nv 3 Gain 2.5 0 1x1\n"
              "nv 4 Ch 1,2,3 0 3x1\n"
              "nv 5 M 1,2,3,4,5,6 0 2x3\n"
              "nv 2 P  0 3x1\n");
}

TEST_F(Writers, NameValuePairRefusals) {
    double v = 1;
    // Each call sits in a lambda because the argument lists differ in length and type. The plain
    // numbers are the types seen in the rendered records, 1 to 5, with 6 and -1 just outside. The
    // row with both an empty name and a null value expects the name message, so the name must be
    // checked first.
    struct Case {
        std::function<int32_t()> write;
        const char *message;
    } const cases[] = {
        {[&] { return ssWriteKGXNameValuePair(S, 6, "N", &v); }, "Invalid SSWRITE_VALUE_type passed to ssWriteKGXNameValuePair"},
        {[&] { return ssWriteKGXNameValuePair(S, -1, "N", &v); }, "Invalid SSWRITE_VALUE_type passed to ssWriteKGXNameValuePair"},
        {[&] { return ssWriteKGXNameValuePair(S, 1, "", nullptr); }, "Invalid name passed to ssWriteKGXNameValuePair"},
        {[&] { return ssWriteKGXNameValuePair(S, 1, nullptr, &v); }, "Invalid name passed to ssWriteKGXNameValuePair"},
        {[&] { return ssWriteKGXNameValuePair(S, 3, "N", nullptr, 0); }, "Invalid value passed to ssWriteKGXNameValuePair"},
        {[&] { return ssWriteKGXNameValuePair(S, 3, "N", &v, 1); }, "Invalid data type id passed to ssWriteKGXNameValuePair"},
        {[&] { return ssWriteKGXNameValuePair(S, 4, "N", &v, 0, 0); }, "Invalid number of rows or columns passed to ssWriteKGXNameValuePair"},
        {[&] { return ssWriteKGXNameValuePair(S, 5, "N", &v, 0, 2, -1); }, "Invalid number of rows or columns passed to ssWriteKGXNameValuePair"},
        {[&] { return ssWriteKGXNameValuePair(S, 2, "N", &v, 0); }, "Invalid number of rows or columns passed to ssWriteKGXNameValuePair"},
    };
    for (const Case &c : cases) {
        // Several rows share a message, so a text left over from the row before could hide a
        // refusal that stored none.
        host.clearError();
        EXPECT_EQ(c.write(), 0) << c.message;
        EXPECT_EQ(error(), c.message);
    }
    EXPECT_EQ(calls(), "") << "a refused record reached the writer";
}

TEST_F(Writers, ParamSettingsWritesTheGroupsBetweenItsLines) {
    double vec[] = {4, 5};
    // The groups differ from those of the single pair writer: a NUM value is passed as a double,
    // not through a pointer, and a vector has no data type id. The id still appears as 0 in the
    // records. Three groups make five calls, counting the opening and closing lines.
    EXPECT_EQ(ssWriteKGXParamSettings(S, 3, SSWRITE_VALUE_QSTR, "TaskName", "tCtrl", SSWRITE_VALUE_NUM,
                                      "Priority", 255.9, SSWRITE_VALUE_DTYPE_VECT, "Channels", vec, 2),
              1);
    EXPECT_EQ(calls(),
              "line SFcnParamSettings {\n"
              "nv 1 TaskName \"tCtrl\" 0 1x1\n"
              "nv 3 Priority 255.9 0 1x1\n"
              "nv 4 Channels 4,5 0 2x1\n"
              "line }\n");
}

TEST_F(Writers, ParamSettingsRefusalsAndFailures) {
    // A count of 0 returns 0 without a call or a message, so a caller cannot tell it from a failed
    // write by the result.
    EXPECT_EQ(ssWriteKGXParamSettings(S, 0), 0);
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(error(), "");

    // A bad type in the middle: opening line and first record stay, no closing line.
    EXPECT_EQ(ssWriteKGXParamSettings(S, 3, SSWRITE_VALUE_NUM, "A", 1.0, 7, "B", 2.0, SSWRITE_VALUE_NUM, "C", 3.0), 0);
    EXPECT_EQ(calls(), "line SFcnParamSettings {\nnv 3 A 1 0 1x1\n");
    EXPECT_EQ(error(), "Invalid SSWRITE_VALUE_type passed to ssWriteKGXParamSettings");

    // Clearing the list also restarts the count that failAt uses, so the call numbers below begin
    // again with the opening line.
    host.writer().calls.clear();
    host.clearError();
    EXPECT_EQ(ssWriteKGXParamSettings(S, 1, SSWRITE_VALUE_QSTR, "", "x"), 0);
    EXPECT_EQ(error(), "Invalid name passed to ssWriteKGXNameValuePair");

    // A writer result other than 1 ends the list and is returned as it is.
    host.writer().calls.clear();
    // Call 1 is the opening line and call 2 is the record for A, so B and the closing line are
    // missing from the expected text.
    host.writer().failAt(2, -3);
    EXPECT_EQ(ssWriteKGXParamSettings(S, 2, SSWRITE_VALUE_NUM, "A", 1.0, SSWRITE_VALUE_NUM, "B", 2.0), -3);
    EXPECT_EQ(calls(), "line SFcnParamSettings {\nnv 3 A 1 0 1x1\n");
    host.writer().calls.clear();
    // When the opening line itself fails, no record may follow it.
    host.writer().failAt(1, 0);
    EXPECT_EQ(ssWriteKGXParamSettings(S, 1, SSWRITE_VALUE_NUM, "A", 1.0), 0);
    EXPECT_EQ(calls(), "line SFcnParamSettings {\n");
}

TEST_F(Writers, WorkVectorRecords) {
    // The widths of the named groups must add up to this field: 1 + 1 + 1 = 3.
    S->sizes.numIWork.value = 3;
    EXPECT_EQ(ssWriteKGXWorkVect(S, "IWork", 3, "A", 1, "B", 1, "C", 1), 1);
    std::string groups;
    for (const char *n : {"A", "B", "C"})
        groups += std::string("line IWorkDefine {\nnv 1 Name \"") + n + "\" 0 1x1\nnv 3 Width 1 0 1x1\nline }\n";
    EXPECT_EQ(calls(), "nv 3 NumIWorkDefines 3 0 1x1\n" + groups);
    EXPECT_EQ(error(), "");

    host.writer().calls.clear();
    // The total is compared only after everything is written: the widths give 3 against 4, so the
    // result is 0 although the writer already has the complete set of records.
    S->sizes.numIWork.value = 4;
    EXPECT_EQ(ssWriteKGXWorkVect(S, "IWork", 3, "A", 1, "B", 1, "C", 1), 0);
    EXPECT_EQ(calls(), "nv 3 NumIWorkDefines 3 0 1x1\n" + groups);
    EXPECT_EQ(error(), "Error in ssWriteKGXWorkVect.  The total number of IWorkDefines written to the .kgx "
                       "file (= 3), should be equal to number of IWork (= 4), registered in mdlInitializeSizes");

    host.writer().calls.clear();
    S->sizes.numPWork.value = 2;
    S->sizes.numRWork.value = 5;
    // The check adds up widths, not names: one name of width 2 fits a size of 2, and 2 + 3 fits 5.
    // The number in the first record, however, counts names, so it is 1 for PWork and 2 for RWork.
    EXPECT_EQ(ssWriteKGXWorkVect(S, "PWork", 1, "SemID", 2), 1);
    EXPECT_EQ(ssWriteKGXWorkVect(S, "RWork", 2, "X", 2, "Y", 3), 1);
    EXPECT_NE(calls().find("nv 3 NumPWorkDefines 1 0 1x1\nline PWorkDefine {\nnv 1 Name \"SemID\""), std::string::npos);
    EXPECT_NE(calls().find("nv 3 NumRWorkDefines 2 0 1x1\nline RWorkDefine {\n"), std::string::npos);
}

TEST_F(Writers, WorkVectorRefusals) {
    const char *badName = "Invalid work vector name (vectName) passed to ssWriteKGXWorkVect (must be RWork, IWork, or PWork";
    // The vector name must match exactly, including case and length; even a trailing space is
    // refused.
    for (const char *name : {"iwork", "IWORK", "DWork", "", "IWork "}) {
        host.clearError();
        EXPECT_EQ(ssWriteKGXWorkVect(S, name, 1, "A", 1), 0) << name;
        EXPECT_EQ(error(), badName) << name;
    }
    host.clearError();
    EXPECT_EQ(ssWriteKGXWorkVect(S, nullptr, 1, "A", 1), 0);
    EXPECT_EQ(error(), badName);
    // No groups are passed because a count below 1 must be refused before any argument is read.
    for (int32_t count : {0, -2}) {
        host.clearError();
        EXPECT_EQ(ssWriteKGXWorkVect(S, "IWork", count), 0);
        EXPECT_EQ(error(), "nNames argument to ssWriteKGXWorkVect must be greater than 0");
    }
    EXPECT_EQ(calls(), "");

    // A writer failure midway is returned; the later records are not written.
    S->sizes.numIWork.value = 2;
    // Call 1 writes the number of names, call 2 opens the group and call 3 writes the name A. Its
    // failure leaves the group open, without a width or a closing line. The error text stays
    // empty, so only the result 0 reports it.
    host.writer().failAt(3, 0);
    host.clearError();
    EXPECT_EQ(ssWriteKGXWorkVect(S, "IWork", 2, "A", 1, "B", 1), 0);
    EXPECT_EQ(calls(), "nv 3 NumIWorkDefines 2 0 1x1\nline IWorkDefine {\nnv 1 Name \"A\" 0 1x1\n");
    EXPECT_EQ(error(), "");
}

TEST_F(Writers, ParametersGoOnAfterAnyNonzeroResult) {
    double v[] = {1, 2, 3, 4};
    // An empty list counts as success here, with result 1, unlike in ssWriteKGXParamSettings,
    // where a count of 0 gives 0.
    EXPECT_EQ(ssWriteKGXParameters(S, 0), 1);
    EXPECT_EQ(ssWriteKGXParameters(S, -1), 1);
    EXPECT_EQ(calls(), "");

    // The first record gets 5, yet the second is still written and the final result is 1, so the 5
    // is not passed on. The null text of P2 is accepted and rendered as empty.
    host.writer().failAt(1, 5);
    EXPECT_EQ(ssWriteKGXParameters(S, 2, SSWRITE_VALUE_DTYPE_VECT, "P1", "t1", v, 4,
                                   SSWRITE_VALUE_DTYPE_2DMAT, "P2", nullptr, v, 2, 2),
              1);
    EXPECT_EQ(calls(), "param 4 P1 text=t1 1,2,3,4 0 4x1\nparam 5 P2 text= 1,2,3,4 0 2x2\n");

    host.writer().calls.clear();
    // Zero is the one writer result shown to stop this list: P2 is not written and 0 is returned,
    // with no message.
    host.writer().failAt(1, 0);
    EXPECT_EQ(ssWriteKGXParameters(S, 2, SSWRITE_VALUE_DTYPE_VECT, "P1", "t", v, 4,
                                   SSWRITE_VALUE_DTYPE_VECT, "P2", "t", v, 4),
              0);
    EXPECT_EQ(host.writer().calls.size(), 1u);
    EXPECT_EQ(error(), "");
}

TEST_F(Writers, ParametersRefusals) {
    double v = 1;
    // NUM is accepted by the pair writer but refused here. The other rows share one message, so it
    // does not say whether the name, the value or a dimension was wrong.
    struct Case {
        std::function<int32_t()> write;
        const char *message;
    } const cases[] = {
        {[&] { return ssWriteKGXParameters(S, 1, SSWRITE_VALUE_NUM, "P", "t", &v, 1); }, "Invalid SSWRITE_VALUE_type passed to ssWriteKGXParameters"},
        {[&] { return ssWriteKGXParameters(S, 1, SSWRITE_VALUE_DTYPE_VECT, "", "t", &v, 1); }, "Invalid arguments passed to ssWriteKGXParameters"},
        {[&] { return ssWriteKGXParameters(S, 1, SSWRITE_VALUE_DTYPE_VECT, "P", "t", nullptr, 1); }, "Invalid arguments passed to ssWriteKGXParameters"},
        {[&] { return ssWriteKGXParameters(S, 1, SSWRITE_VALUE_DTYPE_VECT, "P", "t", &v, 0); }, "Invalid arguments passed to ssWriteKGXParameters"},
        {[&] { return ssWriteKGXParameters(S, 1, SSWRITE_VALUE_DTYPE_2DMAT, "P", "t", &v, 1, 0); }, "Invalid arguments passed to ssWriteKGXParameters"},
    };
    for (const Case &c : cases) {
        host.clearError();
        EXPECT_EQ(c.write(), 0) << c.message;
        EXPECT_EQ(error(), c.message);
    }
    // Checked once after all rows: any record written before a refusal would still be in the list.
    EXPECT_EQ(calls(), "");
}

// A host may supply only the writer operations it uses: each writer needs the one
// it calls, and a record without it gets a message instead of a call through null.
TEST_F(Writers, EachWriterNeedsOnlyTheOperationItCalls) {
    double v = 1;
    // The operation is removed from the host's own extension, which the record's writers consult
    // at each call, so the change takes effect at once.
    host.extension().writeParameter = nullptr;
    EXPECT_EQ(ssWriteKGXLine(S, "Block {"), 1);
    EXPECT_EQ(ssWriteKGXNameValuePair(S, SSWRITE_VALUE_NUM, "N", &v, 0), 1);
    EXPECT_EQ(ssWriteKGXParameters(S, 1, SSWRITE_VALUE_DTYPE_VECT, "P", "t", &v, 1), 0);
    EXPECT_EQ(error(), "The record has no code-generation writer operations");

    host.clearError();
    // With two operations gone, a line can still be written. The error is cleared first because
    // the expected message is the same as the one just checked.
    host.extension().writeNameValue = nullptr;
    EXPECT_EQ(ssWriteKGXLine(S, "}"), 1);
    EXPECT_EQ(ssWriteKGXNameValuePair(S, SSWRITE_VALUE_NUM, "N", &v, 0), 0);
    EXPECT_EQ(error(), "The record has no code-generation writer operations");
    // Only the two lines and the first pair were recorded; the two refused calls left no trace.
    EXPECT_EQ(calls(), "line Block {\nnv 3 N 1 0 1x1\nline }\n");
}

}  // namespace
