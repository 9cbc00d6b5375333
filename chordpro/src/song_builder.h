#pragma once
// The sink that builds the song model: a grammar sink (see grammar.h) that turns what the
// grammar reads into a Song, applies the metadata rules, the "{meta}" and "{image}" forms and
// the chord definitions, and keeps the first errors. It builds each line in its place in the
// song, and parses each chord name once per document through a ChordCache.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chordpro/src/ast.h"
#include "chordpro/src/chord.h"
#include "chordpro/src/errors_only.h"
#include "chordpro/src/grammar.h"
#include "chordpro/src/name_cache.h"
#include "chordpro/src/parse_result.h"

namespace chordpro {

/// parse_chord, remembered: a document writes the same few chords over and over, so the last
/// parse of each short name is kept. Large (a few kilobytes): make one per document.
class ChordCache {
 public:
  [[nodiscard]] std::optional<ChordDetail> parse(std::string_view name);

 private:
  NameCache<std::optional<ChordDetail>> names_;
};

/// The attributes of an "{image}" value, as the song model reads them ("src=a.png width=200").
[[nodiscard]] ImageAttributes image_attributes(std::string_view value);

class SongBuilder {
 public:
  static constexpr bool wants_texts = true;

  /// Keeps the first `max_errors` errors (0 keeps all); `lines` is a capacity hint for the
  /// song's line list. `chords` must outlive the builder.
  SongBuilder(ChordCache& chords, std::size_t max_errors, std::size_t lines = 0);

  [[nodiscard]] static constexpr bool stopped() { return false; }
  void on_empty_line(std::uint64_t line);
  void on_comment_line(const LineRead& comment);
  void on_verbatim_line(const LineRead& verbatim);
  void on_directive(DirectiveRead& directive);
  void on_lyrics_begin(std::uint64_t line, std::size_t segments);
  void on_segment(const SegmentRead& segment);
  void on_lyrics_end(bool markup);
  void on_error(const Span& span, std::string_view message, std::string_view detail,
                std::string_view suffix);
  void on_end();

  /// The song and its errors; the builder is spent.
  [[nodiscard]] ParseResult take() &&;

 private:
  void update_metadata(const Directive& directive);
  void apply_chord_definitions();

  ChordCache& chords_;
  ErrorList errors_;
  Song song_;
  // The segments of the lyrics line being read, in its place at the end of the song's lines;
  // null between lines.
  std::vector<LyricsSegment>* segments_ = nullptr;
  bool has_definitions_ = false;  // a "define" directive was read: displays may need filling
};

// Instantiated in song_builder.cc, where the builder's calls can be inlined into the grammar.
extern template class Grammar<SongBuilder>;

}  // namespace chordpro
