// The .kgx file's text forms.
#include "hostsim/kgx/kgx_format.h"

#include <cstdio>
#include <iterator>

#include "hostsim/runtime/array.h"

namespace hostsim::kgx {

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        // Without the cast, bytes from 0x80 up could be negative where char is signed, pass the
        // test below 0x20 and be escaped; as unsigned they go through unchanged, which keeps UTF-8
        // text intact.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                // Five chars hold the backslash, the x, two digits and the closing NUL: byte 0x1B
                // gives \x1B.
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
                out += hex;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

std::string number(double v) { return formatNumber(v); }

std::string widthList(const std::vector<int32_t> &widths) {
    std::string out = "[";
    for (std::size_t i = 0; i < widths.size(); ++i) out += (i ? " " : "") + std::to_string(widths[i]);
    return out + "]";
}

const char *typeName(int32_t type) {
    // Indexed by the writers' value-type code (SSWRITE_VALUE_type).
    static const char *const names[] = {nullptr, "text", nullptr, "number", "vector", "matrix"};
    // The range is tested before indexing: -1 and 6 give null, as do the empty entries 0 and 2, so
    // a caller must test the result.
    if (type < 0 || type >= static_cast<int32_t>(std::size(names))) return nullptr;
    return names[type];
}

}  // namespace hostsim::kgx
