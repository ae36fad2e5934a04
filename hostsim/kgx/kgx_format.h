// The .kgx file's text forms, in one place: the format's first line, quoted texts,
// numbers, value types and dimensions. veltrane kgx writes with them; the README
// describes the result.
//
//   kgx 1                                      the format and its version
//   model "tasks"
//   base-step 0.001
//   checksum 0x........ 0x........ 0x........ 0x........
//   without-records "vmeOut" plugin "kqvo"     one per vector-interface block
//                                              (a blank line before each section)
//   block "control/toModel" plugin "osswap"    one section per port-interface block
//     input-widths [1]
//     output-widths [1]
//     line "IWorkDefine {"                     one record per writer call, in order
//     value "Width" type number dtype 0 dims 1x1 = 1
//     parameter "Gains" type matrix dtype 0 dims 2x2 text "k" = 1 3 2 4
//   end
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim::kgx {

constexpr const char *kFormatLine = "kgx 1";
constexpr const char *kIndent = "  ";

// A text in double quotes: \" and \\ for the quote and the backslash, \n, \r and \t,
// \xHH for the other control bytes; every other byte as it is.
std::string quoted(std::string_view text);

// The shortest form that reads back as exactly the same double; Inf, -Inf, NaN.
std::string number(double v);

// "[2 1]", "[]": port widths.
std::string widthList(const std::vector<int32_t> &widths);

// The name of a value type the file can lay out ("text", "number", "vector",
// "matrix"), or null for the two it cannot (0 and 2: pointers to values of no stated
// kind) and for codes outside 0 to 5.
const char *typeName(int32_t type);

}  // namespace hostsim::kgx
