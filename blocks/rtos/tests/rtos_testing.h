// Test helpers for the target RTOS blocks (osjob, osswap, osirq): the real plug-in
// of the block under test, its size column, set-ups with a resolved input width,
// and the command-line call a user makes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "blocks/vme/tests/vme_testing.h"
#include "framework/dispatch.h"
#include "hostsim/runtime/host_record.h"
#include "hostsim/runtime/runtime.h"

namespace rtostest {

inline constexpr const char *kInvalidFlag = "Invalid flag encountered in orvinta";

// Size-column indices, as every block's tests name them.
using enum vmetest::SizeIndex;

// The 38-element size column a set-up returned; empty when there is none.
inline std::vector<double> sizeColumn(const hostsim::CallResult &r) {
    EXPECT_TRUE(r.ok) << r.error;
    if (r.outputs.empty() || !r.outputs[0]) return {};
    const hxArray *a = r.outputs[0].get();
    EXPECT_EQ(hxGetM(a), static_cast<std::size_t>(PLX_NUM_SIZE_FIELDS));
    EXPECT_EQ(hxGetN(a), 1u);
    const double *pr = hxGetPr(a);
    return std::vector<double>(pr, pr + hxGetNumberOfElements(a));
}

// An error status as a text to compare; "(none)" for none.
inline std::string str(const char *s) { return s ? s : "(none)"; }

// The tests of one block, each with the block's plug-in loaded afresh.
class BlockTest : public ::testing::Test {
protected:
    explicit BlockTest(const char *name) : p(loader.load(name)) {}

    // Sets up the record with its input resolved to a signal of `width` elements
    // (the dynamic output takes that width from the host), then its storage.
    void setUpWithInputWidth(hostsim::HostRecord &h, int32_t width) {
        ASSERT_TRUE(h.setup(p, false).ok);
        ASSERT_EQ(h.error(), nullptr) << h.error();
        h.resolveInputWidth(0, width);
        h.allocateStorage();
    }

    // A command-line call without a record reference (FLAG 0 and the parameters),
    // as a user makes it; the framework then builds a record of its own.
    hostsim::CallResult commandLine(const std::vector<hostsim::ArrayPtr> &params) {
        const hostsim::ArrayPtr none = hostsim::makeEmpty(), flag = hostsim::makeScalar(0);
        std::vector<const hxArray *> prhs{none.get(), none.get(), none.get(), flag.get()};
        for (const hostsim::ArrayPtr &a : params) prhs.push_back(a.get());
        return p.call(0, prhs);
    }

    // The command-line call with the n-th host allocation failing, for n = 1 to last:
    // a call the framework could not complete says "out of memory", and the size
    // column of each call that completed goes to check.
    template <class Check>
    void eachAllocationFailing(const std::vector<hostsim::ArrayPtr> &params, long last, Check check) {
        for (long n = 1; n <= last; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
            hostsim::failCallocAt(n);
            hostsim::CallResult r = commandLine(params);
            hostsim::failCallocAt(0);
            if (!r.ok) {
                EXPECT_NE(r.error.find("out of memory"), std::string::npos) << r.error;
                continue;
            }
            std::vector<double> sizes = sizeColumn(r);
            ASSERT_EQ(sizes.size(), 38u);
            check(sizes);
        }
    }

    hostsim::Loader loader{{VA_BIN_DIR}};
    hostsim::Plugin &p;
};

}  // namespace rtostest
