// Every .plx the build makes, read as a file: one export, the host calls left for
// the loading process, the string table in a read-only section, and no run-time
// dependency beyond the C/C++ runtime, but for the PC-bus blocks the port layer
// libportio.so, found beside the plug-in and nowhere else, whose calls stay
// undefined for the loading process too.
#include <gtest/gtest.h>

#include <sstream>

#include "hostsim/runtime/string_table.h"
#include "tests/support/process.h"

namespace {

// The build passes the names as one comma-separated string. Empty pieces are dropped, so a
// trailing comma does not produce a test for a plug-in without a name.
std::vector<std::string> plugins() {
    std::vector<std::string> names;
    std::stringstream list(VA_PLUGINS);
    for (std::string name; std::getline(list, name, ',');)
        if (!name.empty()) names.push_back(name);
    return names;
}

// The blocks that reach the board through libportio.so.
bool pcbusBlock(const std::string &name) {
    return name == "pbvo" || name == "pbbo" || name == "pbvi" || name == "pbbi";
}

std::string path(const std::string &name) { return std::string(VA_BIN_DIR) + "/" + name + ".plx"; }

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

// A failed tool is recorded but does not end the test: the output is returned all the same, and
// the checks that use it may then fail as well.
std::string run(const std::vector<std::string> &argv) {
    hostsim::ProcessResult r = hostsim::runProcess(argv);
    EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
    return r.out;
}

class PluginFile : public ::testing::TestWithParam<std::string> {};

TEST_P(PluginFile, ExportsPlxFunctionAlone) {
    std::vector<std::string> symbols;
    // nm ends each line with the symbol name, so the text after the last blank is the name
    // whatever address and type stand before it.
    for (const std::string &l : lines(run({"/usr/bin/nm", "-D", "--defined-only", path(GetParam())}))) {
        std::string name = l.substr(l.rfind(' ') + 1);
        // What the toolchain itself may add.
        if (name == "_init" || name == "_fini" || name == "_edata" || name == "_end" ||
            name == "__bss_start")
            continue;
        symbols.push_back(name);
    }
    EXPECT_EQ(symbols, std::vector<std::string>{"plxFunction"});
}

TEST_P(PluginFile, HostCallsStayUndefined) {
    std::string undefined = run({"/usr/bin/nm", "-D", "--undefined-only", path(GetParam())});
    EXPECT_NE(undefined.find(" U hx"), std::string::npos) << "a plug-in that uses no host call?";
    std::string needed = run({"/usr/bin/readelf", "-d", path(GetParam())});
    bool needsPortio = false;
    std::vector<std::string> runPaths;
    for (const std::string &l : lines(needed)) {
        // readelf prints such an entry as "Shared library: [libm.so.6]", from which this takes
        // libm.so.6. A line without brackets stays whole, which does no harm because only NEEDED
        // and run path lines use the value.
        std::string value = l.substr(l.find('[') + 1);
        value = value.substr(0, value.find(']'));
        if (l.find("(RUNPATH)") != std::string::npos || l.find("(RPATH)") != std::string::npos)
            runPaths.push_back(value);
        if (l.find("(NEEDED)") == std::string::npos) continue;
        // Comparing only the beginning allows any version suffix, such as libc.so.6. The two
        // sanitizer runtimes appear when the build is instrumented.
        bool runtime = value.rfind("libc.so", 0) == 0 || value.rfind("libm.so", 0) == 0 ||
                       value.rfind("libstdc++", 0) == 0 || value.rfind("libgcc_s", 0) == 0 ||
                       value.rfind("libasan", 0) == 0 || value.rfind("libubsan", 0) == 0;
        needsPortio = needsPortio || value == "libportio.so";
        EXPECT_TRUE(runtime || (pcbusBlock(GetParam()) && value == "libportio.so"))
            << GetParam() << " needs " << value;
    }
    // The rest concerns the port layer alone. A block that does not reach the board has already
    // failed above if it names libportio.so.
    if (!pcbusBlock(GetParam())) return;
    EXPECT_TRUE(needsPortio) << GetParam() << " does not name libportio.so";
    // The dynamic linker replaces $ORIGIN with the plug-in's own directory. Comparing the whole
    // list also rejects a second search path, from which another copy of the library could be
    // loaded.
    EXPECT_EQ(runPaths, std::vector<std::string>{"$ORIGIN"}) << GetParam();
    EXPECT_NE(undefined.find(" U pioAcquire"), std::string::npos) << GetParam();
    // A plug-in with the port layer linked into it would define these calls itself and no longer
    // share the loading process's copy.
    std::string defined = run({"/usr/bin/nm", "-D", "--defined-only", path(GetParam())});
    EXPECT_EQ(defined.find(" pio"), std::string::npos) << GetParam() << " defines a port call";
}

TEST_P(PluginFile, CarriesTheStringTableReadOnly) {
    EXPECT_EQ(hostsim::readStringTable(path(GetParam())),
              (std::vector<std::string>{"100=Veltrane 5.2 native", "101=not inlined"}));
    // readelf reads the section without the project's own reader, so an error in readStringTable
    // cannot vouch for itself.
    std::string dump = run({"/usr/bin/readelf", "-p", ".plxstrings", path(GetParam())});
    EXPECT_NE(dump.find("100=Veltrane 5.2 native"), std::string::npos);
    EXPECT_NE(dump.find("101=not inlined"), std::string::npos);
    // -W keeps each section on one line; otherwise the flags would stand on a line without the
    // section's name.
    std::string sections = run({"/usr/bin/readelf", "-S", "-W", path(GetParam())});
    for (const std::string &l : lines(sections)) {
        if (l.find(".plxstrings") == std::string::npos) continue;
        // The line is cut at the name because the index before it, as in "[ 5]", can contain a
        // blank and would shift the fields. A writable section would show WA here.
        std::stringstream fields(l.substr(l.find(".plxstrings")));
        std::string name, type, address, offset, size, entsize, flags;
        fields >> name >> type >> address >> offset >> size >> entsize >> flags;
        EXPECT_EQ(flags, "A") << l;  // allocated, not writable
    }
}

// The plug-in's name becomes the test's suffix, so a failure says which file is wrong. GoogleTest
// accepts only letters, digits and underscores there, and each name only once.
INSTANTIATE_TEST_SUITE_P(AllPlugins, PluginFile, ::testing::ValuesIn(plugins()),
                         [](const auto &info) { return info.param; });

}  // namespace
