#pragma once
// How many columns text takes in a fixed-width font, for laying chords out over lyrics in plain
// text: most characters take one column, East Asian wide and fullwidth characters (CJK, kana,
// Hangul syllables, most emoji) take two, and combining marks and format characters (an accent
// written after its letter, a zero-width joiner, a variation selector) take none, so that
// "e" followed by U+0301 is one column, as a terminal shows it. Ambiguous-width characters count
// as one, as in every locale but the East Asian ones. Standard library only.

#include <cstddef>
#include <string_view>

namespace chordpro {

/// Tab stops are this many columns apart.
inline constexpr std::size_t TAB_STOP = 8;

/// The columns `c` takes: 0, 1 or 2. Control characters take none.
[[nodiscard]] int char_width(char32_t c);

/// The column reached after `text` when it starts at `column`: each character adds its width,
/// and a tab moves on to the next multiple of TAB_STOP. Ill-formed UTF-8 counts as U+FFFD, one
/// column per ill-formed run.
[[nodiscard]] std::size_t column_after(std::string_view text, std::size_t column = 0);

/// The columns `text` takes from column 0 (column_after(text, 0)).
[[nodiscard]] inline std::size_t display_width(std::string_view text) {
  return column_after(text, 0);
}

}  // namespace chordpro
