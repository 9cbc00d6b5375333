/*
 * Gives the renderer its chord-shape sources and, for songs whose definitions rename chords, the
 * written-name-to-display map that SongReader applies to the chords and diagrams it shows.
 */
#include "chordpro/src/render_song.h"

#include <variant>

#include "chordpro/src/chord_diagram.h"
#include "chordpro/src/voicing.h"

namespace chordpro {

std::optional<ChordShape> builtin_guitar_shape(std::string_view chord) {
  std::optional<DiagramData> diagram = find_guitar_diagram(chord);
  if (!diagram) return std::nullopt;
  // The built-in diagrams carry no fingers, so the finger list stays empty.
  return ChordShape{std::move(*diagram), {}};
}

std::optional<ChordShape> found_shape(std::string_view instrument, std::string_view chord) {
  const Instrument* found = find_instrument(instrument);
  if (found == nullptr) return std::nullopt;
  // Asks the finder for a single voicing and draws the first it returns; no voicing means no
  // diagram.
  std::vector<Voicing> voicings = find_voicings(chord, found->tuning, 1);
  if (voicings.empty()) return std::nullopt;
  return ChordShape{std::move(voicings.front().diagram), std::move(voicings.front().fingers)};
}

namespace render {

// "display=" and "format=" are what a definition names a display with; "=" is rare in songs,
// so it is what the search looks for.
bool may_define_displays(std::string_view text) {
  for (std::size_t at = text.find('='); at != std::string_view::npos; at = text.find('=', at + 1)) {
    const std::string_view before = text.substr(0, at);
    // A cheap test: any "display=" or "format=" anywhere in the text, even outside a definition,
    // answers true.
    if (before.ends_with("display") || before.ends_with("format")) return true;
  }
  return false;
}

ChordDisplays chord_displays(std::string_view song_text, std::uint64_t first_line) {
  ChordDisplays displays;
  // Uses the song model's own parser, lenient so that a song with errors still yields its lines.
  const Song song = Parser(Lexer(song_text, first_line)).parse_lenient_limited(1).song;
  for (const Line& line : song.lines) {
    const auto* lyrics = std::get_if<Line::Lyrics>(&line.value);
    if (lyrics == nullptr) continue;
    for (const LyricsSegment& segment : lyrics->segments) {
      if (segment.chord && segment.chord->display)
        displays.try_emplace(segment.chord->name, *segment.chord->display);
    }
  }
  return displays;
}

}  // namespace render
}  // namespace chordpro
