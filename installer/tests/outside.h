// A folder outside the installation tree that a run of mendkit must not write to,
// holding a decoy of a 5.2.1 executable's size, so that it would pass for one.
#pragma once

#include <filesystem>

namespace mendkit_test {

struct Outside {
    Outside();
    ~Outside();
    Outside(const Outside &) = delete;
    Outside &operator=(const Outside &) = delete;

    // Checks that the folder holds only the decoy, unchanged.
    void expectUntouched() const;

    std::filesystem::path dir;
};

}  // namespace mendkit_test
