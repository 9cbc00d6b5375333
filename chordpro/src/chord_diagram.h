#pragma once
// Built-in six-string guitar voicings for common chords and their two-line text rendering, for
// the hover help. Constant data and pure functions: no state, no I/O, no protocol.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace chordpro {

/// One chord diagram. `frets` runs from the first string of the diagram to the last (on a guitar
/// from the lowest-pitched string to the highest; instrument.h has the order of the others): -1
/// is a muted string, 0 an open one, n >= 1 the n-th fret counted from `base_fret` (1 is the
/// base fret).
struct DiagramData {
  std::string name;
  std::vector<std::int32_t> frets;
  std::uint32_t base_fret = 1;
  std::size_t string_count = 0;
  std::size_t fret_span = 5;

  /// The name, a line feed, and the fret line ("x o 2 2 1 o"; stopped strings as absolute frets,
  /// then "   (fr. N)" when the base fret N is 2 or more). No line feed at the end.
  [[nodiscard]] std::string render_text() const;

  bool operator==(const DiagramData&) const = default;
};

/// One row of the built-in table; names use sharp roots only.
struct GuitarVoicing {
  std::string_view name;
  std::array<std::int8_t, 6> frets;
  std::uint32_t base_fret;
};

inline constexpr std::size_t GUITAR_VOICING_COUNT = 60;
inline constexpr std::size_t DIAGRAM_FRET_SPAN = 5;

/// Twelve voicings each of major, minor, dominant seventh, major seventh, minor seventh, in
/// lookup order.
extern const std::span<const GuitarVoicing, GUITAR_VOICING_COUNT> guitar_voicings;

/// The diagram of the first voicing named `chord`, after a leading flat root is rewritten as its
/// sharp ("Bbm7" finds "A#m7"; a flat after a slash stays). Case-sensitive, whole name; a chord
/// outside the table gives nothing. The diagram carries the table's name, not `chord`.
[[nodiscard]] std::optional<DiagramData> find_guitar_diagram(std::string_view chord);

}  // namespace chordpro
