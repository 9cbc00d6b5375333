#pragma once
// Where a song names its chords: every bracketed chord of its lyrics, and the chord that each
// "{define}" or "{chord}" directive defines. A grammar sink (grammar.h) over one song of a
// document, for finding a chord's definition and its other uses. Standard library only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chordpro/src/grammar.h"
#include "chordpro/src/parser.h"

namespace chordpro {

/// One place where a song names a chord.
struct ChordMention {
  std::string name;                     ///< as written, without brackets or surrounding spaces
  ByteRange range;                      ///< the name in the document
  std::optional<ByteRange> definition;  ///< the whole directive, when this is a definition's name
  bool operator==(const ChordMention&) const = default;
};

/// The song of `document` that holds byte `at` (a byte right after a song's last one counts);
/// nothing when the byte lies on a "{new_song}" line or past the document.
[[nodiscard]] std::optional<SongText> song_at(std::string_view document, std::size_t at);

/// Every chord mention of `song`, a song of `document`, in text order. Chords of lines the
/// grammar drops as malformed are left out; a definition names the first word of its value, one
/// pair of surrounding brackets removed.
[[nodiscard]] std::vector<ChordMention> chord_mentions(std::string_view document,
                                                       const SongText& song);

/// The mention whose name holds byte `at` (from its first byte to just after its last); nothing
/// when there is none.
[[nodiscard]] const ChordMention* mention_at(const std::vector<ChordMention>& mentions,
                                             std::size_t at);

/// The definition of chord `name` in `mentions`: the last one, as the song's diagrams take it.
[[nodiscard]] const ChordMention* definition_of(const std::vector<ChordMention>& mentions,
                                                std::string_view name);

}  // namespace chordpro
