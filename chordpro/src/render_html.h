#pragma once
// Songs as one standalone HTML page, to read on screen and to print: styles inline, no script,
// nothing fetched but the images a song names. Each song has a title block (title, subtitles,
// artists, composers, lyricists; key, capo, tempo, time), the diagrams of its chords drawn in
// SVG (each shape once per page, used where it is shown), and its lines: each chord sits over
// the syllable it is sung on, in a box with that syllable, so that a chord wider than its
// syllable pushes the lyrics apart and no chord ever overlaps another or leaves its syllable at
// a line break. Choruses are set off with a rule, sections carry their labels, comments are
// styled as the song asks (plain, italic, boxed, highlighted), inline markup becomes bold,
// italic and styled spans, tab, grid and other verbatim sections keep their text in a
// fixed-width font, and "{image}" is an image reference. Several songs make a songbook: a table
// of contents with links comes first, and in print each song starts a page (A4 or Letter).
//
// A song is untrusted input. Every text from it is escaped; span attributes pass only as values
// of a known form (a colour, a size, a font family name, a weight, a style), and an image source
// only as a relative path or an http(s) URL; the page forbids scripts in its own security policy
// as well. See render_song.h for what is shown.
//
// Standard library only.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chordpro/src/inline_markup.h"
#include "chordpro/src/render_song.h"

namespace chordpro {

/// The page of every song of `sources`, in order.
[[nodiscard]] RenderResult render_html(std::span<const RenderSource> sources,
                                       const RenderOptions& options = {});

namespace html {

/// Appends `text` with "&", "<", ">", '"' and "'" written as character references, a NUL and
/// every ill-formed UTF-8 run as U+FFFD: safe in element content and in quoted attributes.
void append_escaped(std::string& out, std::string_view text);

/// The CSS declarations for a span's attributes, each value only when it has a known form:
/// a colour ("red", "#a0c", "#aa00cc", "#aa00cc80"), a size ("12", "12pt", "1.5em", "120%",
/// "large"; a bare number is points), a font family name (letters, digits, spaces, "-" and "_"),
/// a weight ("bold", "light", "100" to "900", ...), a style ("italic", "oblique", "normal").
/// Anything else is left out; empty when nothing passes.
[[nodiscard]] std::string span_style(const SpanAttributes& attributes);

/// Whether an image source may go into the page: a relative path (no scheme, not starting
/// "//", no backslash, no control character) or an http:// or https:// URL. "javascript:",
/// "data:", "file:" and every other scheme are refused.
[[nodiscard]] bool safe_image_source(std::string_view src);

}  // namespace html
}  // namespace chordpro
