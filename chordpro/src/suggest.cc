/*
 * Ranks the known directive names against an unknown one for a "did you mean" hint. edit_distance
 * computes an optimal string alignment distance row by row and gives up early once the distance
 * must pass a limit. suggest_directive sets that limit from the name's length, measures every
 * canonical name and then every alias against the lowered name, and keeps the best by a tuple
 * ordering.
 */
#include "chordpro/src/suggest.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "chordpro/src/ast.h"
#include "chordpro/src/text.h"

namespace chordpro {

std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit) {
  const std::size_t length_gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  // Every edit changes the length by at most one, so a length difference over the limit already
  // proves the distance is too large, and no table is built.
  if (length_gap > limit) return limit + 1;
  // Three rows of the table: two rows back (for swaps), the previous one and the current one.
  std::vector<std::size_t> before(b.size() + 1);
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    std::size_t row_min = current[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // Deletion, insertion, or match/substitution. A swap then competes using the row two back,
      // e.g. "tilte" against "title" costs 1.
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
      row_min = std::min(row_min, current[j]);
    }
    // Once every cell of a row is over the limit, gives up with limit + 1.
    if (row_min > limit) return limit + 1;
    std::swap(before, previous);
    std::swap(previous, current);
  }
  // After the last swap, `previous` holds the final row. An empty `a` skips the loop and gives
  // b.size(), capped at limit + 1.
  return std::min(previous[b.size()], limit + 1);
}

std::optional<std::string_view> suggest_directive(std::string_view name) {
  const std::string lowered = text::ascii_lowercase(name);
  if (lowered.size() <= 2) return std::nullopt;
  // "tilte" has five characters, so it allows two edits; "soc" allows one.
  const std::size_t limit = lowered.size() <= 4 ? 1 : 2;
  // (distance, alias, length gap, name): the smallest wins.
  using Rank = std::tuple<std::size_t, bool, std::size_t, std::string_view>;
  std::optional<Rank> best;
  const auto consider = [&](std::string_view candidate, bool alias) {
    const std::size_t distance = edit_distance(lowered, candidate, limit);
    if (distance > limit) return;
    const std::size_t gap = candidate.size() > lowered.size() ? candidate.size() - lowered.size()
                                                              : lowered.size() - candidate.size();
    const Rank rank{distance, alias, gap, candidate};
    if (!best || rank < *best) best = rank;
  };
  for (const std::string_view candidate : directive_canonical_names()) consider(candidate, false);
  for (const std::string_view candidate : directive_aliases()) consider(candidate, true);
  // A distance of 0 means the name is already known, so it gets no suggestion.
  if (!best || std::get<0>(*best) == 0) return std::nullopt;
  return std::get<3>(*best);
}

}  // namespace chordpro
