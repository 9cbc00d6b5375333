#include "chordpro/src/render_song.h"

#include <variant>

#include "chordpro/src/chord_diagram.h"

namespace chordpro {

std::optional<ChordShape> builtin_guitar_shape(std::string_view chord) {
  std::optional<DiagramData> diagram = find_guitar_diagram(chord);
  if (!diagram) return std::nullopt;
  return ChordShape{std::move(*diagram), {}};
}

namespace render {

bool may_define_displays(std::string_view text) {
  return text.find("display") != std::string_view::npos ||
         text.find("format") != std::string_view::npos;
}

ChordDisplays chord_displays(std::string_view song_text, std::uint64_t first_line) {
  ChordDisplays displays;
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
