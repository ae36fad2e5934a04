// Host-side arrays: the values behind hxArray handles, and the C++ API the stand-in
// host and the tests use to make and read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/hx.h"

// What hxGetPr and hxGetNumberOfElements read (the kind, the sizes, where the values
// start) lies in the first 32 bytes, so that a parameter's handle mostly costs a step
// one line of memory, the one the runner fetches ahead.
struct hxArray_tag {
    enum class Kind : uint8_t { Double, Char, Int32 };
    Kind kind = Kind::Double;
    bool isComplex = false;
    bool isSparse = false;
    std::size_t m = 0, n = 0;
    std::vector<double> re;      // Double: the values (m * n); Char: the character codes
    std::vector<double> im;      // Double and complex only
    std::vector<int32_t> ints;   // Int32 only
    std::string chars;           // Char only, column by column
};

namespace hostsim {

struct ArrayDeleter {
    void operator()(hxArray *a) const noexcept;
};
using ArrayPtr = std::unique_ptr<hxArray, ArrayDeleter>;

ArrayPtr makeScalar(double value);
// Real matrix; values column by column (m * n of them).
ArrayPtr makeMatrix(std::size_t m, std::size_t n, std::vector<double> values);
ArrayPtr makeRow(std::vector<double> values);
ArrayPtr makeComplex(std::size_t m, std::size_t n, std::vector<double> re, std::vector<double> im);
ArrayPtr makeText(std::string_view text);  // 1-by-N character array
ArrayPtr makeInt32(std::size_t m, std::size_t n, std::vector<int32_t> values);
ArrayPtr makeEmpty();                      // 0-by-0 real
ArrayPtr makeSparse(std::size_t m, std::size_t n, std::vector<double> values);
// The record reference a simulator passes in prhs 1: [address; 5200229].
ArrayPtr makeRecordReference(const void *record);

ArrayPtr copyArray(const hxArray *a);

// Display form: numbers in the shortest form that reads back exactly, a matrix row
// by row, a character array as its text.
std::string format(const hxArray *a);
std::string formatNumber(double v);

}  // namespace hostsim
