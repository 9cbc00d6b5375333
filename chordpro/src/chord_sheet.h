#pragma once
// Chord sheets to ChordPro. Most songs on the web are written as chord sheets: a line of
// chords above each line of lyrics, chords placed by their column, and section names in
// brackets ("[Chorus]", "[Verse 2]"). This module turns such a text into ChordPro, putting each
// chord in front of the lyrics character it stands over. Lines that already are ChordPro pass
// through. A line of chords is recognised with the strict chord recogniser, so that lyrics
// such as "Am I wrong" or "A day in the life" stay lyrics. Pure functions on borrowed text.

#include <optional>
#include <string>
#include <string_view>

namespace chordpro {

/// Converts a chord sheet to ChordPro:
/// - a chord line (see is_chord_line) followed by a lyrics line becomes one line: each chord,
///   in brackets, goes in front of the lyrics character at its column (columns count
///   characters; a tab, in either line, runs to the next multiple of 8), past the end of the
///   lyrics after as many spaces as its column needs. Repeat marks ("x2") go in as annotations
///   ("[*x2]"); bar lines of such a chord line are left out; "{", "}", "[" and "]" of the
///   lyrics are escaped so they stay text;
/// - a chord line with no lyrics under it (another chord line, a blank line, a section header,
///   a ChordPro line, or the end) becomes a line of chords, each at its column, bar lines kept;
/// - a section header (see read_section_header) opens its section, which is closed after its
///   last non-blank line, before the next section opens, and at the end;
/// - every other line passes through unchanged: lyrics without chords, lines that are already
///   ChordPro (directives, "#" comments, lines holding a bracketed text), and every line inside
///   a verbatim environment ("{start_of_tab}" ... "{end_of_tab}", grid, abc, ly, svg, ...).
/// Line ends are kept as written (line feed or carriage return and line feed); inserted lines
/// end as the text's first line does.
[[nodiscard]] std::string chord_sheet_to_chordpro(std::string_view text);

/// Whether every word of `line` (words are separated by whitespace) is a chord by the strict
/// recogniser, a "no chord" mark, a bar line or a repeat mark ("x2", "(2x)"), with at least one
/// chord or "no chord" mark among them.
[[nodiscard]] bool is_chord_line(std::string_view line);

/// A section header of a chord sheet: a line holding only a section name in brackets.
struct SectionHeader {
  /// "chorus", "verse" or "bridge".
  std::string_view environment;
  /// The name as written, when it is more than the bare environment name ("Verse 2",
  /// "Pre-Chorus", "Intro"); empty for "[Chorus]", "[verse]".
  std::string_view label;
};

/// The header `line` is, or nothing. The name in brackets must start with a word that chord
/// sheets use for sections ("Intro", "Verse", "Pre-Chorus", "Chorus", "Bridge", "Solo",
/// "Outro", ...); a bracketed chord ("[Am]"), annotation or "no chord" mark is no header.
[[nodiscard]] std::optional<SectionHeader> read_section_header(std::string_view line);

}  // namespace chordpro
