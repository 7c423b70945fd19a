/*
 * Finds the word a user probably meant, first as an abbreviation and then by edit distance. Both
 * passes use editDistance(), so both ignore case.
 */
#include "Suggest.h"

#include <algorithm>
#include <cctype>
#include <numeric>

namespace ondrel::render
{
namespace
{
// The cast matters: tolower is undefined for negative char values.
char folded(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
} // namespace

std::size_t editDistance(std::string_view a, std::string_view b)
{
    // One row of the Wagner-Fischer table at a time.
    std::vector<std::size_t> row(b.size() + 1);
    // Turning an empty prefix of a into j characters of b takes j insertions.
    std::iota(row.begin(), row.end(), std::size_t { 0 });

    for (std::size_t i = 1; i <= a.size(); ++i)
    {
        // Keeps the previous row's left neighbour, which the update of row[j - 1] overwrites.
        // "gian" against "gain" gives 2, as a swap costs two substitutions.
        auto diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
        {
            const auto above = row[j];
            const auto substitution = diagonal + (folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1);
            row[j] = std::min({ above + 1, row[j - 1] + 1, substitution });
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string nearest(std::string_view word, const std::vector<std::string>& candidates)
{
    // An abbreviation ("gain_comp") means the word it starts; the shortest such word wins.
    std::string best;
    // Only longer candidates count; distance 0 to their equally long start means they begin with
    // the word.
    for (const auto& candidate : candidates)
        if (! word.empty() && candidate.size() > word.size() && (best.empty() || candidate.size() < best.size())
            && editDistance(word, std::string_view(candidate).substr(0, word.size())) == 0)
            best = candidate;
    if (! best.empty())
        return best;

    // The largest size_t lets the first candidate win; the strict comparison then keeps the
    // earlier of equals.
    auto bestDistance = static_cast<std::size_t>(-1);
    for (const auto& candidate : candidates)
    {
        const auto d = editDistance(word, candidate);
        if (d < bestDistance)
        {
            best = candidate;
            bestDistance = d;
        }
    }
    return best;
}
} // namespace ondrel::render
