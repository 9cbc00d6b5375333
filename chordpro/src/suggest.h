#pragma once
// "Did you mean": the known directive name closest to a name that is not one, for the warning
// about unknown directives. Knows the directive vocabulary only; pure functions.

#include <cstddef>
#include <optional>
#include <string_view>

namespace chordpro {

/// Edit distance between `a` and `b`, counting an insertion, a deletion, a substitution and a
/// swap of two neighbouring bytes as one edit each (optimal string alignment). Gives
/// `limit + 1` as soon as the distance is known to exceed `limit`.
[[nodiscard]] std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit);

/// The directive name (canonical or alias) closest to `name`, compared in ASCII lower case, or
/// nothing. A suggestion is at most one edit away for names of three or four characters, two
/// for longer ones; names of one or two characters, and names that are known already, get
/// none. Ties go to the smaller distance, then to a canonical name over an alias, then to the
/// name closer in length, then to the alphabetically first: "tilte" gives "title", "sbutitle"
/// gives "subtitle", "soc" gives nothing.
[[nodiscard]] std::optional<std::string_view> suggest_directive(std::string_view name);

}  // namespace chordpro
