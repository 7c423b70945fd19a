#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ondrel::render
{
// Edit distance (insertions, deletions, substitutions, each costing 1), ignoring ASCII case.
std::size_t editDistance(std::string_view a, std::string_view b);

// The candidate that word abbreviates (the shortest, if several start with it), otherwise the one
// nearest to it by edit distance (the first of equals); empty when there are no candidates.
std::string nearest(std::string_view word, const std::vector<std::string>& candidates);
} // namespace ondrel::render
