#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ondrel::render
{
// Edit distance (insertions, deletions, substitutions, each costing 1), ignoring ASCII case.
std::size_t editDistance(std::string_view a, std::string_view b);

// The candidate nearest to word by edit distance (the first of equals), or an empty string when
// there are no candidates.
std::string nearest(std::string_view word, const std::vector<std::string>& candidates);
} // namespace ondrel::render
