// The command loop.
#include "hostsim/ext/interactive.h"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "hostsim/ext/parameter_value.h"
#include "hostsim/runtime/user_text.h"

namespace hostsim::ext {

namespace {

// Reads commands line by line and applies them to a Tuner that is already connected. The first
// word of a line selects the action, and setCommand and downloadCommand look up their names before
// they change or send anything. A failed command clears ok but does not end the loop. Both the
// close command and the end of the input close the connection, and the result is true only if that
// and every command before it succeeded.
constexpr const char *kPrompt = "ext> ";
constexpr const char *kHelp =
    "  set NAME VALUE       change a parameter, such as: set dac.3[0] 1.5\n"
    "  download [NAME...]   send the named parameters, else those changed since the last\n"
    "                       download, else all of them\n"
    "  list                 every parameter with its index and value (* changed, not yet sent)\n"
    "  help                 this text\n"
    "  close                close the connection and end (so does the end of the input)\n";

// Returns false so that a caller can report and fail in one statement. Standard output is flushed
// first, to keep the message behind the output it follows.
bool problem(const std::string &text) {
    std::cout.flush();
    std::cerr << "veltrane: " << text << std::endl;
    return false;
}

bool setCommand(Tuner &tuner, const std::vector<std::string> &words) {
    // The count includes the command itself, so a value with a blank in it is refused.
    if (words.size() != 3) return problem("set takes a name and a value, such as: set dac.3[0] 1.5");
    const std::optional<std::size_t> k = tuner.find(words[1]);
    if (!k) return false;
    std::string valueProblem;
    const std::optional<double> value = parameterValue(words[2], valueProblem);
    if (!value) return problem("set " + quotedText(words[1], "") + ": " + valueProblem);
    tuner.set(*k, *value);
    return true;
}

bool downloadCommand(Tuner &tuner, const std::vector<std::string> &words) {
    std::vector<std::size_t> list;
    // All names are looked up before anything is sent, so one unknown name stops the whole
    // download. A repeated name stays in the list twice.
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::optional<std::size_t> k = tuner.find(words[i]);
        if (!k) return false;
        list.push_back(*k);
    }
    return tuner.download(list.empty() ? tuner.changedOrAll() : list);
}

}  // namespace

bool runCommands(Tuner &tuner, std::istream &in, bool prompt) {
    bool ok = true;
    std::string line;
    for (;;) {
        if (prompt) std::cout << kPrompt << std::flush;
        if (!std::getline(in, line)) break;
        std::istringstream split(line);
        std::vector<std::string> words;
        for (std::string w; split >> w;) words.push_back(w);
        // The test for an empty line must come first, because words[0] does not exist there. A
        // skipped line leaves ok as it was.
        if (words.empty() || words[0][0] == '#') continue;
        const std::string &command = words[0];
        if (command == "set") {
            // The command stands before && so that it still runs after an earlier failure.
            ok = setCommand(tuner, words) && ok;
        } else if (command == "download") {
            ok = downloadCommand(tuner, words) && ok;
        } else if (command == "list") {
            tuner.list(std::cout);
        } else if (command == "help") {
            std::cout << kHelp << std::flush;
        } else if (command == "close") {
            return tuner.close() && ok;
        } else {
            ok = problem("unknown command " + quotedText(command) + "; the commands are:\n" + kHelp);
        }
    }
    // At the end of the input the prompt is still waiting on its line, so this ends it.
    if (prompt) std::cout << "\n";
    return tuner.close() && ok;
}

}  // namespace hostsim::ext
