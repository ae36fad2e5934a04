// A test-only plug-in that exercises the host calls on request. The first argument
// names what to do:
//   "lock" / "unlock"     plxLock / plxUnlock
//   "calloc" N            N hxCalloc blocks of 64 bytes; prints how many it got
//   "error" TEXT          plxErrMsgTxt(TEXT)
//   "string" ARRAY LEN    hxGetString into a LEN-byte buffer; prints result and text
//   "matrix" M N          returns an M-by-N real array in plhs 0
//   "count"               returns how often it was called since it was loaded
//   "throw"               lets a standard exception escape (a faulty plug-in)
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "host/hx.h"

static int calls = 0;

static bool is(const hxArray *a, const char *word) {
    char buf[32];
    return hxGetString(a, buf, sizeof buf) == 0 && std::strcmp(buf, word) == 0;
}

void plxFunction(int, hxArray *plhs[], int nrhs, const hxArray *prhs[]) {
    ++calls;
    if (nrhs < 1) plxErrMsgTxt("testhost: what to do?");
    const hxArray *what = prhs[0];
    if (is(what, "lock")) {
        plxLock();
    } else if (is(what, "unlock")) {
        plxUnlock();
    } else if (is(what, "calloc") && nrhs >= 2) {
        int n = static_cast<int>(hxGetPr(prhs[1])[0]), got = 0;
        for (int i = 0; i < n; ++i) got += hxCalloc(8, 8) != nullptr;
        plxPrintf("got %d of %d\n", got, n);
    } else if (is(what, "error") && nrhs >= 2) {
        char text[128];
        hxGetString(prhs[1], text, sizeof text);
        hxCalloc(1, 16);  // released by the host although the call unwinds
        plxErrMsgTxt(text);
    } else if (is(what, "string") && nrhs >= 3) {
        std::size_t len = static_cast<std::size_t>(hxGetPr(prhs[2])[0]);
        std::vector<char> buf(len + 1, '#');  // one guard byte past the buffer
        int r = hxGetString(prhs[1], len ? buf.data() : nullptr, len);
        plxPrintf("result=%d text=[%s] guard=%c\n", r, len ? buf.data() : "", buf[len]);
    } else if (is(what, "matrix") && nrhs >= 3) {
        plhs[0] = hxCreateDoubleMatrix(static_cast<std::size_t>(hxGetPr(prhs[1])[0]),
                                       static_cast<std::size_t>(hxGetPr(prhs[2])[0]), 0);
    } else if (is(what, "count")) {
        plhs[0] = hxCreateDoubleMatrix(1, 1, 0);
        hxGetPr(plhs[0])[0] = calls;
    } else if (is(what, "throw")) {
        throw std::runtime_error("escaped");
    } else {
        plxErrMsgTxt("testhost: unknown request");
    }
}
