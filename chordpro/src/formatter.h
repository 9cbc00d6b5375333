#pragma once
// The formatter: a whole ChordPro text in, its canonical layout out. It works line by line on
// the text itself, without building the song model, and never rejects input. It rewrites line
// ends, trailing whitespace, blank-line runs, directive names and chord names; comments, lyrics,
// indentation, directive values and configuration overrides stay as written.

#include <string>
#include <string_view>

namespace chordpro {

/// Formats `text`: line ends become line feeds; trailing whitespace goes; runs of blank lines
/// shrink to one, and exactly one blank line follows each section end; the text ends with one
/// line feed (or is empty when it holds nothing but blank lines); directive names are written
/// in canonical form ("{ T : x }" gives "{title: x}"); chords that parse after raising their
/// first character are written in canonical form ("[am]" gives "[Am]").
///
/// A chord whose canonical text would read back as a different chord ("Cminin" would become
/// "Cmin", which is plain C minor) is kept as written, so formatting never changes what a chord
/// means and formatting formatted text changes nothing. Pure; any byte string is accepted.
[[nodiscard]] std::string format_document(std::string_view text);

}  // namespace chordpro
