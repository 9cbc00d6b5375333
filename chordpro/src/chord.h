#pragma once
// Chord symbols: "[Am]", "[F#m7b5/C#]". Reads a chord name into root, accidental, quality,
// extension and bass, and renders the parts back. A name that does not parse is not an error:
// parse_chord gives nothing and callers keep the name as written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace chordpro {

/// The seven natural note letters.
enum class Note : std::uint8_t { C, D, E, F, G, A, B };

enum class Accidental : std::uint8_t { Sharp, Flat };

enum class ChordQuality : std::uint8_t { Major, Minor, Diminished, Augmented };

/// Only the uppercase letters "A" to "G" are notes; "H", lowercase letters and everything else
/// give nothing.
[[nodiscard]] std::optional<Note> note_from_char(char32_t c);

/// Display forms: the uppercase letter; "#" or "b"; "", "m", "dim" or "aug".
[[nodiscard]] std::string_view display(Note note);
[[nodiscard]] std::string_view display(Accidental accidental);
[[nodiscard]] std::string_view display(ChordQuality quality);

/// A parsed chord name. `extension` is never empty when present.
struct ChordDetail {
  Note root = Note::C;
  std::optional<Accidental> accidental;
  ChordQuality quality = ChordQuality::Major;
  std::optional<std::string> extension;
  std::optional<std::pair<Note, std::optional<Accidental>>> bass;

  /// Root letter and accidental: "F#", "Bb", "C".
  [[nodiscard]] std::string root_text() const;
  /// Display form of the quality: "", "m", "dim", "aug".
  [[nodiscard]] std::string_view quality_text() const;
  /// The extension, or the empty text.
  [[nodiscard]] std::string_view extension_text() const;
  /// Bass letter and accidental, or the empty text without a bass.
  [[nodiscard]] std::string bass_text() const;
  /// Root, quality, extension, then "/" and the bass when there is one: "Cmin7" gives "Cm7",
  /// "C+" gives "Caug", "C°7" gives "Cdim7".
  [[nodiscard]] std::string canonical_text() const;

  bool operator==(const ChordDetail&) const = default;
};

/// Parses a chord name without its brackets. Any text is accepted; case matters ("am", "H7",
/// "N.C." and "" give nothing). Spaces inside the name are kept.
[[nodiscard]] std::optional<ChordDetail> parse_chord(std::string_view name);

/// An owned copy of `s`, or nothing when `s` is empty.
[[nodiscard]] std::optional<std::string> non_empty_string(std::string_view s);

}  // namespace chordpro
