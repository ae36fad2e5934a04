#include "installer/tests/transcript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <stdexcept>

#include "tests/support/process.h"

namespace mendkit_test {

namespace {

// Escapes text so that a regular expression matches it as it stands: "5.2.1" becomes "5\.2\.1",
// which cannot match "5x2x1".
std::string literal(const std::string &text) {
    static const std::string metacharacters = "^$\\.*+?()[]{}|";
    std::string pattern;
    for (char c : text) {
        if (metacharacters.find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// The banner: two empty lines, the title and the local time in the fixed
// "Www Mmm dd hh:mm:ss yyyy" form, then an empty line.
const char *const kBannerPattern =
    "\n\nMENDKIT  Version 1\\.3    "
    "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    "[ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\n\n";

}  // namespace

RunResult runMendkit(const InstallTree &tree, const std::vector<std::string> &args, const std::string &fault,
                     const std::string &startName) {
    // A run that would hang is stopped, and then fails its test by its exit status.
    std::vector<std::string> argv = {startName};
    argv.insert(argv.end(), args.begin(), args.end());
    hostsim::Environment env;
    if (!fault.empty()) env.emplace_back("MENDKIT_FAULT", fault);
    const hostsim::ProcessResult result = hostsim::runProcess(fault.empty() ? MENDKIT_PROGRAM : MENDKIT_FAULTS_PROGRAM,
                                                              argv, tree.root(), env, "", kRunTimeLimitSeconds);
    return {result.status, logOf(tree), result.err, result.out};
}

std::string logOf(const InstallTree &tree) {
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(tree.path("mendkit.log")))) return "";
    return tree.read("mendkit.log");
}

Step message(const std::string &text) { return {Step::Kind::message, text}; }

Step errorLine(int code, const std::string &startName) {
    // Being a message step, the error line is expected in the log as well as on standard error.
    return message("\n" + startName + ": Error " + std::to_string(code) + "\n");
}

Step extracted(const std::string &archive) { return {Step::Kind::extractor, archive}; }

Step standIn(const std::string &output) { return {Step::Kind::standIn, output}; }

std::string stderrPattern(const std::vector<Step> &steps) {
    std::string pattern;
    for (const Step &step : steps) {
        if (step.kind == Step::Kind::message) pattern += literal(step.text);
        if (step.kind == Step::Kind::extractor) pattern += "(?:[^\n]*\n)*?";
    }
    return pattern;
}

std::string logPattern(const std::vector<Step> &steps) {
    std::string pattern;
    for (const Step &step : steps) {
        switch (step.kind) {
        case Step::Kind::message:
        case Step::Kind::standIn:
            pattern += literal(step.text);
            break;
        case Step::Kind::extractor:
            // "Archive:  NAME" and one line per entry ("  inflating: PATH", ...).
            pattern += "Archive:  " + literal(step.text) + "\n(?: *[a-z]+: [^\n]*\n)*";
            break;
        }
    }
    return pattern;
}

bool matchesAfterBanner(const std::string &text, const std::string &pattern) {
    // regex_match must consume the whole text, so output before the banner or after the last step
    // fails. The pattern must already be escaped.
    return std::regex_match(text, std::regex(std::string(kBannerPattern) + pattern));
}

void expectTranscript(const RunResult &run, const std::vector<Step> &steps, const std::string &earlierLog) {
    const bool appended = run.log.compare(0, earlierLog.size(), earlierLog) == 0;
    EXPECT_TRUE(appended) << "the log does not begin with what it held before:\n" << run.log;
    // The prefix check comes first because substr would throw on a log shorter than earlierLog.
    // The remaining checks run even when it fails.
    if (appended) {
        EXPECT_TRUE(matchesAfterBanner(run.log.substr(earlierLog.size()), logPattern(steps))) << "log:\n"
                                                                                              << run.log;
    }
    EXPECT_TRUE(matchesAfterBanner(run.err, stderrPattern(steps))) << "standard error:\n" << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace mendkit_test
