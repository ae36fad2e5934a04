// Runs of `veltrane sim` on model files written by the test, and their CSV logs.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace simtest {

namespace fs = std::filesystem;

// A folder of the test's own, removed afterwards.
class Folder {
public:
    Folder() : path_(fs::temp_directory_path() / ("sim-test-" + std::to_string(::getpid()) + "-" + std::to_string(next()))) {
        fs::create_directories(path_);
    }
    ~Folder() { fs::remove_all(path_); }
    std::string file(const std::string &name) const { return (path_ / name).string(); }
    std::string write(const std::string &name, const std::string &text) const {
        std::ofstream(path_ / name) << text;
        return file(name);
    }
    const fs::path &path() const { return path_; }

private:
    static int next() {
        static int n = 0;
        return n++;
    }
    fs::path path_;
};

inline std::string veltranePath() { return std::string(VA_BIN_DIR) + "/veltrane"; }

// veltrane sim MODEL ARGS..., run in the folder (so that messages name the model as given).
inline hostsim::ProcessResult sim(const Folder &dir, const std::string &model, std::vector<std::string> args = {}) {
    std::vector<std::string> argv = {veltranePath(), "sim", model};
    argv.insert(argv.end(), args.begin(), args.end());
    return hostsim::runProcess(veltranePath(), argv, dir.path().string());
}

using Table = std::vector<std::vector<std::string>>;

// A CSV file's rows, each split at its commas (the tests' names hold none).
inline Table readCsv(const std::string &path) {
    Table rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream s(line);
        std::string cell;
        while (std::getline(s, cell, ',')) cells.push_back(cell);
        if (!line.empty() && line.back() == ',') cells.emplace_back();
        rows.push_back(cells);
    }
    return rows;
}

inline std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) out.push_back(line);
    return out;
}

}  // namespace simtest
