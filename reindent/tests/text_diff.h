// Texts of megabytes compared in tests: where two differ, told in a few lines
// rather than by printing both.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace reindent_test {

// Up to `radius` bytes on each side of `at`, escaped so that line ends and other
// control bytes show.
inline std::string excerpt(const std::string &s, std::size_t at, std::size_t radius = 40) {
    const std::size_t from = at > radius ? at - radius : 0, to = std::min(s.size(), at + radius);
    std::string e = "\"";
    for (std::size_t i = from; i < to; ++i) {
        if (i == at) e += "<HERE>";
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\n') {
            e += "\\n";
        } else if (c == '\r') {
            e += "\\r";
        } else if (c == '\t') {
            e += "\\t";
        } else if (c == '\\' || c == '"') {
            e += '\\';
            e += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            e += hex;
        } else {
            e += static_cast<char>(c);
        }
    }
    if (at >= to) e += "<HERE>";
    return e + "\"";
}

// Success when `got` is `want`; otherwise the first byte where they differ (its
// offset, and line and column counted from 1), both sizes, and both texts around it.
inline testing::AssertionResult sameText(const std::string &got, const std::string &want) {
    const auto differ = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    if (differ.first == got.end() && differ.second == want.end()) return testing::AssertionSuccess();
    const auto at = static_cast<std::size_t>(differ.first - got.begin());
    const std::size_t lineStart = at == 0 ? 0 : want.rfind('\n', at - 1) + 1;  // npos + 1 is 0
    const auto line = 1 + std::count(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    return testing::AssertionFailure() << "the texts differ from byte " << at << " on (line " << line << ", column "
                                       << at - lineStart + 1 << "); " << got.size() << " bytes against "
                                       << want.size() << " wanted\n  got:    " << excerpt(got, at)
                                       << "\n  wanted: " << excerpt(want, at);
}

}  // namespace reindent_test
