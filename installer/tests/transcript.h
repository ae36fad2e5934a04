// Running mendkit in an installation tree and checking what it wrote: the log and
// standard error must carry the banner and then exactly the expected steps, in order.
#pragma once

#include <string>
#include <vector>

#include "installer/tests/install_tree.h"

namespace mendkit_test {

// What the tree's log holds before every run, so that each run shows it appends.
inline constexpr const char *kEarlierLog = "earlier run\n";

// The exit status of a run that reached its end with a package not applied, as
// documented (0 when every package was, 1 after an error exit).
inline constexpr int kStatusPackageFailed = 2;

struct RunResult {
    int status = -1;
    std::string log;  // mendkit.log after the run; empty when there is none
    std::string err;  // standard error
    std::string out;  // standard output
};

// A run still going after this many seconds is killed: its status is then 137.
inline constexpr int kRunTimeLimitSeconds = 60;

// Runs mendkit with args in tree; startName is its argv[0]. With a fault
// ("OPERATION PATH N"), runs the test build whose file layer fails that call.
RunResult runMendkit(const InstallTree &tree, const std::vector<std::string> &args = {},
                     const std::string &fault = "", const std::string &startName = "mendkit");

// One step of a run as it shows in the log and on standard error.
struct Step {
    enum class Kind { message, extractor, standIn } kind;
    std::string text;  // the message; the archive; the stand-in's output
};

// A message of mendkit's: in the log and on standard error alike.
Step message(const std::string &text);
// The error line that ends an error exit.
Step errorLine(int code, const std::string &startName = "mendkit");
// A run of the real extractor on archive: its listing goes to the log, any
// complaint of its own to standard error.
Step extracted(const std::string &archive);
// A run of a stand-in extractor that prints output: to the log only.
Step standIn(const std::string &output);

// Regular expressions for the text after the banner, on standard error and in the log.
std::string stderrPattern(const std::vector<Step> &steps);
std::string logPattern(const std::vector<Step> &steps);

// Whether text is the banner followed by what pattern matches.
bool matchesAfterBanner(const std::string &text, const std::string &pattern);

// The log of tree after a run; empty when there is none.
std::string logOf(const InstallTree &tree);

// Checks that the log holds earlierLog, the banner and the steps, that standard error
// holds the banner and the steps' messages, and that nothing went to standard output.
void expectTranscript(const RunResult &run, const std::vector<Step> &steps,
                      const std::string &earlierLog = kEarlierLog);

}  // namespace mendkit_test
