// Close matches of a word the user typed (a command, an option, a plug-in, a kind)
// among the words that would have been understood, for "did you mean" hints.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim {

// Edits that turn a into b: insert, delete or replace one character, or swap two
// neighbours (so "stpo" is one edit from "stop").
std::size_t editDistance(std::string_view a, std::string_view b);

// The candidates close to word (at most 1 edit for a word of up to 3 characters, else
// at most 2, or starting with it), nearest first, at most `most`, each once.
std::vector<std::string> closeMatches(std::string_view word, const std::vector<std::string> &candidates,
                                      std::size_t most = 3);

// "; did you mean 'sim'?", "; did you mean 'sim' or 'kgx'?", or empty when none is close.
std::string didYouMean(std::string_view word, const std::vector<std::string> &candidates);

}  // namespace hostsim
