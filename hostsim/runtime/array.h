// Host-side arrays: the values behind hxArray handles, and the C++ API the stand-in
// host and the tests use to make and read them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "host/hx.h"

namespace hostsim {
// The processor's cache line: the unit in which a step's memory is laid out and fetched.
constexpr std::size_t kCacheLine = 64;
}  // namespace hostsim

// The doubles of an array. Up to kInline of them lie inside the array itself, so that
// a parameter a step reads (a scalar, a range) costs one line of memory, handle and
// values together; more go to the heap. data() comes first: it is what hxGetPr reads.
class ArrayValues {
public:
    static constexpr std::size_t kInline = 4;

    ArrayValues() = default;
    ArrayValues(const ArrayValues &other) { *this = other; }
    ArrayValues &operator=(const ArrayValues &other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    ArrayValues &operator=(const std::vector<double> &values) {
        assign(values.data(), values.data() + values.size());
        return *this;
    }
    // More values than fit inside are taken over, not copied.
    ArrayValues &operator=(std::vector<double> &&values) {
        if (values.size() <= kInline) return *this = values;
        heap_ = std::move(values);
        data_ = heap_.data();
        size_ = heap_.size();
        return *this;
    }
    void assign(std::size_t count, double value) {
        reserve(count);
        std::fill(data_, data_ + count, value);
        size_ = count;
    }
    void assign(const double *first, const double *last) {
        const auto count = static_cast<std::size_t>(last - first);
        reserve(count);
        std::copy(first, last, data_);
        size_ = count;
    }

    double *data() { return data_; }
    const double *data() const { return data_; }
    std::size_t size() const { return size_; }
    double &operator[](std::size_t i) { return data_[i]; }
    double operator[](std::size_t i) const { return data_[i]; }
    const double *begin() const { return data_; }
    const double *end() const { return data_ + size_; }

private:
    void reserve(std::size_t count) {
        if (count <= kInline) {
            heap_.clear();
            heap_.shrink_to_fit();
            data_ = inline_;
        } else {
            heap_.resize(count);
            data_ = heap_.data();
        }
    }

    double *data_ = inline_;
    double inline_[kInline] = {};
    std::size_t size_ = 0;
    std::vector<double> heap_;
};

// What hxGetPr and hxGetNumberOfElements read (the kind, the sizes, where the values
// start, and the values of a small array) lies in the array's first line of memory.
struct alignas(hostsim::kCacheLine) hxArray_tag {
    // Aligned by hand within a plain allocation: the C library's aligned allocation
    // splits its free blocks, and made setting up 100,000 blocks twice as slow.
    static void *operator new(std::size_t size, std::align_val_t alignment);
    static void operator delete(void *p, std::align_val_t alignment) noexcept;

    enum class Kind : uint8_t { Double, Char, Int32 };
    Kind kind = Kind::Double;
    bool isComplex = false;
    bool isSparse = false;
    std::size_t m = 0, n = 0;
    ArrayValues re;              // Double: the values (m * n); Char: the character codes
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
