// Damaged plug-in files: the loader refuses each with a clear error before the
// system's loader maps it (which would fault on it), in the same words as
// `veltrane info` where info reads the same damage.
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "hostsim/runtime/runtime.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

std::string readBytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path &path, const std::string &bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on file before a
    // loader opens it. Opening also empties the file, so nothing of a longer earlier version stays
    // behind.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The test loads plug-ins into its own process, so its pointer size decides which class is the
// foreign one.
const char *const kOtherClass = sizeof(void *) == 8 ? "a 32-bit ELF file; this host loads 64-bit x86-64 plug-ins"
                                                    : "a 64-bit ELF file; this host loads 32-bit x86 plug-ins";
constexpr unsigned char kOtherClassByte = sizeof(void *) == 8 ? ELFCLASS32 : ELFCLASS64;
// The 16 identification bytes and the 2-byte e_type come first, and neither changes size with the
// class.
constexpr std::size_t kMachineAt = 18;  // e_machine, in both classes

// One way to spoil a good plug-in: make takes the whole file's bytes and returns the damaged ones.
struct Damage {
    const char *name;
    std::string (*make)(const std::string &plugin);
    // Null stands for kOtherClass, whose wording depends on the build.
    const char *why;      // after "<path>: ", or after "<path>" when it starts with a blank
    // When false, the info command is not run for this damage.
    bool infoSaysSo;      // veltrane info reports the file in the same words
};

// The cuts run from coarse to fine: 40 bytes is less than either ELF header (52 or 64 bytes),
// while the last cut loses a single byte and must be noticed too.
const Damage kDamages[] = {
    {"cut in its header", [](const std::string &p) { return p.substr(0, 40); }, ": truncated ELF file", true},
    {"cut to 8000 bytes", [](const std::string &p) { return p.substr(0, 8000); }, ": truncated ELF file", true},
    {"cut in half", [](const std::string &p) { return p.substr(0, p.size() / 2); }, ": truncated ELF file", true},
    {"one byte short", [](const std::string &p) { return p.substr(0, p.size() - 1); }, ": truncated ELF file",
     true},
    {"not ELF", [](const std::string &) { return std::string("not a shared library\n"); }, ": not an ELF file",
     true},
    {"of the other class",
     [](const std::string &p) {
         std::string d = p;
         // Only the class byte changes; the rest keeps the layout of the real class.
         d[EI_CLASS] = static_cast<char>(kOtherClassByte);
         return d;
     },
     nullptr, false},
    {"for another machine",
     [](const std::string &p) {
         std::string d = p;
         // The field is two bytes, low byte first. 183 fits in the low one, so the high one is
         // cleared.
         d[kMachineAt] = static_cast<char>(EM_AARCH64);
         d[kMachineAt + 1] = 0;
         return d;
     },
     ": built for another machine (ELF machine 183); this host loads ", false},
};

class DamagedPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/damaged-plx-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // What veltrane prints on standard error for `veltrane --path DIR WORDS...`.
    hostsim::ProcessResult veltrane(std::vector<std::string> words) {
        // The program and its options go in front of the caller's words, so plug-in names are
        // looked up in this test's directory.
        words.insert(words.begin(), {std::string(VA_BIN_DIR) + "/veltrane", "--path", dir_.string()});
        return hostsim::runProcess(words);
    }

    fs::path dir_;
};

TEST_F(DamagedPlugin, RefusedByTheLoaderAndTheCommandLineAsInfoReportsIt) {
    const std::string good = readBytes(fs::path(VA_BIN_DIR) / "testhost.plx");
    // With a smaller plug-in, the cut to 8000 bytes would return the whole file undamaged.
    ASSERT_GT(good.size(), 8000u);
    for (const Damage &d : kDamages) {
        SCOPED_TRACE(d.name);
        const fs::path file = dir_ / "t.plx";
        writeBytes(file, d.make(good));
        const std::string expected = file.string() + (d.why ? std::string(d.why) : ": " + std::string(kOtherClass));

        // A new Loader each round starts with no record of "t" from the round before.
        hostsim::Loader loader({dir_.string()});
        try {
            loader.load("t");
            // Records the failure without leaving the loop, so the other damages are still tried.
            ADD_FAILURE() << "loaded";
        } catch (const hostsim::LoadError &e) {
            // Only the start is compared, since the message for another machine goes on after
            // "loads " with words that depend on the build.
            EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected);
        }
        EXPECT_FALSE(loader.isLoaded("t"));

        const hostsim::ProcessResult call = veltrane({"call", "t", "0", "[]", "[]", "0"});
        EXPECT_EQ(call.status, 1);
        // The 10 is the length of "veltrane: ", which the command puts before the loader's
        // message.
        EXPECT_EQ(call.err.substr(0, expected.size() + 10), "veltrane: " + expected);
        EXPECT_EQ(call.out, "");
        if (d.infoSaysSo) {
            const hostsim::ProcessResult info = veltrane({"info", "t"});
            EXPECT_EQ(info.status, 1);
            // Here the whole text must match, including what follows the expected start.
            EXPECT_EQ(info.err, call.err);
        }
    }
}

// This file is sound ELF and does export plxFunction, so the refusal has to come from the symbol's
// type. The full message is compared, as nothing in it varies with the build.
TEST_F(DamagedPlugin, AnEntryThatIsDataIsRefused) {
    const fs::path file = dir_ / "dataentry.plx";
    fs::copy_file(fs::path(VA_DAMAGED_DIR) / "dataentry.plx", file);
    const std::string expected = file.string() + " is not a plug-in: its plxFunction is not a function";
    hostsim::Loader loader({dir_.string()});
    try {
        loader.load("dataentry");
        ADD_FAILURE() << "loaded";
    } catch (const hostsim::LoadError &e) {
        EXPECT_EQ(std::string(e.what()), expected);
    }
    const hostsim::ProcessResult call = veltrane({"call", "dataentry", "0", "[]", "[]", "0"});
    EXPECT_EQ(call.status, 1);
    EXPECT_EQ(call.err, "veltrane: " + expected + "\n");
}

// A plug-in file far larger than the memory the process may take (grown with a hole at
// its end, so it costs no disk): the check reads only the headers, symbols and names it
// needs, so call and info treat it as they treat the file before it grew, and a huge
// file that is no ELF file gets the message info gives.
TEST_F(DamagedPlugin, AHugeFileIsCheckedWithinAMemoryLimit) {
    constexpr long long kHugeSize = 5LL << 30;  // past what 32-bit offsets reach
    constexpr int kMemoryMegabytes = 256;
    const fs::path file = dir_ / "t.plx";
    fs::copy_file(fs::path(VA_BIN_DIR) / "testhost.plx", file);
    const std::vector<std::string> call = {"call", "t", "0", "[]", "[]", "0"}, info = {"info", "t"};
    const hostsim::ProcessResult callBefore = veltrane(call), infoBefore = veltrane(info);
    ASSERT_EQ(infoBefore.status, 0) << infoBefore.err;

    // Under the limit, in the way the build allows (the sanitizers reserve more
    // address space than any such limit leaves, and have a limit of their own).
    auto limited = [&](std::vector<std::string> words) {
        words.insert(words.begin(), {std::string(VA_BIN_DIR) + "/veltrane", "--path", dir_.string()});
#if defined(__SANITIZE_ADDRESS__)
        return hostsim::runProcess(words[0], words, "",
                                   {{"ASAN_OPTIONS",
                                     "detect_leaks=1:abort_on_error=0:allocator_may_return_null=1:"
                                     "max_allocation_size_mb=" +
                                         std::to_string(kMemoryMegabytes)}},
                                   "", 60);
#else
        words.insert(
            words.begin(),
            {"/bin/sh", "-c", "ulimit -v " + std::to_string(kMemoryMegabytes * 1024) + " && exec \"$0\" \"$@\""});
        return hostsim::runProcess(words[0], words, "", {}, "", 60);
#endif
    };
    ASSERT_EQ(::truncate64(file.c_str(), kHugeSize), 0);
    hostsim::ProcessResult r = limited(call);
    EXPECT_EQ(r.status, callBefore.status) << r.err;
    EXPECT_EQ(r.out, callBefore.out);
    EXPECT_EQ(r.err, callBefore.err);
    r = limited(info);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, infoBefore.out);

    fs::remove(file);
    std::ofstream(file).close();
    ASSERT_EQ(::truncate64(file.c_str(), kHugeSize), 0);
    const std::string expected = "veltrane: " + file.string() + ": not an ELF file\n";
    r = limited(call);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, expected);
    r = limited(info);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, expected);
}

}  // namespace
