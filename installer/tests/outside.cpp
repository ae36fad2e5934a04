#include "installer/tests/outside.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer/tests/install_tree.h"

namespace fs = std::filesystem;

namespace mendkit_test {

Outside::Outside() {
    std::string pattern = (fs::temp_directory_path() / "mendkit-outside-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    std::ofstream(dir / "veltrane.exe", std::ios::binary) << std::string(kSize521, 'o');
}

Outside::~Outside() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

void Outside::expectUntouched() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"veltrane.exe"});
    EXPECT_EQ(fs::file_size(dir / "veltrane.exe"), kSize521);
    std::ifstream in(dir / "veltrane.exe", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(kSize521, 'o'));
}

}  // namespace mendkit_test
