// Edit distance (with neighbour swaps) and the close matches of a word.
#include "hostsim/runtime/close_matches.h"

#include <algorithm>

namespace hostsim {

namespace {

constexpr std::size_t kShortWord = 3;  // up to this length one edit, beyond it two
constexpr std::size_t kMostEditsShort = 1, kMostEdits = 2;

// The length of a name without the dashes of an option.
std::size_t bare(std::string_view name) {
    const std::size_t dashes = std::min(name.find_first_not_of('-'), name.size());
    return name.size() - dashes;
}

}  // namespace

std::size_t editDistance(std::string_view a, std::string_view b) {
    // Three rows of the table: two back (for a swap), the last one, this one.
    std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t replace = last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, replace});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[b.size()];
}

std::vector<std::string> closeMatches(std::string_view word, const std::vector<std::string> &candidates,
                                      std::size_t most) {
    const std::size_t allowed = word.size() <= kShortWord ? kMostEditsShort : kMostEdits;
    std::vector<std::pair<std::size_t, std::size_t>> near;  // edits, candidate index
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const std::string &c = candidates[k];
        if (c == word) continue;
        const std::size_t edits = word.size() >= 2 && c.starts_with(word) ? 0 : editDistance(word, c);
        // Two edits turn a short name into almost any other (--stpo into --to): a match
        // keeps at least half of the shorter name, its leading dashes not counted.
        if (edits <= allowed && 2 * edits <= std::min(bare(word), bare(c))) near.emplace_back(edits, k);
    }
    std::stable_sort(near.begin(), near.end());
    std::vector<std::string> names;
    for (const auto &[edits, k] : near) {
        if (names.size() == most) break;
        if (std::find(names.begin(), names.end(), candidates[k]) == names.end()) names.push_back(candidates[k]);
    }
    return names;
}

std::string didYouMean(std::string_view word, const std::vector<std::string> &candidates) {
    const std::vector<std::string> near = closeMatches(word, candidates);
    if (near.empty()) return {};
    std::string text = "; did you mean ";
    for (std::size_t i = 0; i < near.size(); ++i)
        text += (i == 0 ? "" : i + 1 == near.size() ? " or " : ", ") + ("'" + near[i] + "'");
    return text + "?";
}

}  // namespace hostsim
