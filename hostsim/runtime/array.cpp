// Host-side arrays and their display form.
#include "hostsim/runtime/array.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "framework/record.h"

void *hxArray_tag::operator new(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::uintptr_t>(alignment);
    void *raw = std::malloc(size + align + sizeof(void *));
    if (!raw) throw std::bad_alloc();
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(raw) + sizeof(void *) + align - 1) & ~(align - 1);
    reinterpret_cast<void **>(at)[-1] = raw;  // what free is given back
    return reinterpret_cast<void *>(at);
}

void hxArray_tag::operator delete(void *p, std::align_val_t) noexcept {
    if (p) std::free(static_cast<void **>(p)[-1]);
}

namespace hostsim {

void ArrayDeleter::operator()(hxArray *a) const noexcept { delete a; }

static ArrayPtr makeDouble(std::size_t m, std::size_t n, std::vector<double> values) {
    if (values.size() != m * n)
        throw std::invalid_argument("array of " + std::to_string(m) + "-by-" + std::to_string(n) +
                                    " given " + std::to_string(values.size()) + " values");
    ArrayPtr a(new hxArray);
    a->m = m;
    a->n = n;
    a->re = std::move(values);
    return a;
}

ArrayPtr makeScalar(double value) { return makeDouble(1, 1, {value}); }
ArrayPtr makeMatrix(std::size_t m, std::size_t n, std::vector<double> values) {
    return makeDouble(m, n, std::move(values));
}
ArrayPtr makeRow(std::vector<double> values) {
    std::size_t n = values.size();
    return makeDouble(n ? 1 : 0, n, std::move(values));
}
ArrayPtr makeEmpty() { return makeDouble(0, 0, {}); }

ArrayPtr makeComplex(std::size_t m, std::size_t n, std::vector<double> re, std::vector<double> im) {
    if (im.size() != re.size()) throw std::invalid_argument("complex array: real and imaginary parts differ in size");
    ArrayPtr a = makeDouble(m, n, std::move(re));
    a->isComplex = true;
    a->im = std::move(im);
    return a;
}

ArrayPtr makeSparse(std::size_t m, std::size_t n, std::vector<double> values) {
    ArrayPtr a = makeDouble(m, n, std::move(values));
    a->isSparse = true;
    return a;
}

ArrayPtr makeText(std::string_view text) {
    ArrayPtr a(new hxArray);
    a->kind = hxArray::Kind::Char;
    a->m = text.empty() ? 0 : 1;
    a->n = text.size();
    a->chars.assign(text);
    std::vector<double> codes;
    for (unsigned char c : text) codes.push_back(c);
    a->re = std::move(codes);
    return a;
}

ArrayPtr makeInt32(std::size_t m, std::size_t n, std::vector<int32_t> values) {
    if (values.size() != m * n) throw std::invalid_argument("int32 array: wrong number of values");
    ArrayPtr a(new hxArray);
    a->kind = hxArray::Kind::Int32;
    a->m = m;
    a->n = n;
    a->ints = std::move(values);
    return a;
}

ArrayPtr makeRecordReference(const void *record) {
    return makeMatrix(2, 1, {static_cast<double>(reinterpret_cast<std::uintptr_t>(record)), PLX_VERSION_PORT});
}

ArrayPtr copyArray(const hxArray *a) { return ArrayPtr(new hxArray(*a)); }

std::string formatNumber(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string format(const hxArray *a) {
    if (a->kind == hxArray::Kind::Char) return a->chars;
    std::string out;
    for (std::size_t i = 0; i < a->m; ++i) {
        for (std::size_t j = 0; j < a->n; ++j) {
            std::size_t k = j * a->m + i;
            if (j) out += ' ';
            if (a->kind == hxArray::Kind::Int32) {
                out += std::to_string(a->ints[k]);
                continue;
            }
            out += formatNumber(a->re[k]);
            if (a->isComplex) {
                double im = a->im[k];
                out += (im < 0 || (im == 0 && std::signbit(im))) ? "-" : "+";
                out += formatNumber(std::fabs(im)) + "i";
            }
        }
        out += '\n';
    }
    if (a->m == 0 || a->n == 0) out = "[]\n";
    return out;
}

}  // namespace hostsim
