#pragma once
// Songs as a classic chord sheet in plain text: each chord on a line of its own above the
// syllable it is sung on, columns counted in display width (display_width.h), so that chords
// stand over wide East Asian characters and letters with combining accents as a terminal or a
// fixed-width font shows them. A chord longer than its syllable pushes the lyrics after it to
// the right (spaces go in before the next chord), so chords never run together; tabs in lyrics
// become spaces to the next tab stop, so that the two lines stay aligned.
//
// The heading of each song (title, subtitles, artists, composers, lyricists, then key, capo,
// tempo and time on one line), section labels in brackets ("[Chorus]", "[Verse 2]"; a chorus or
// bridge without a label is "[Chorus]" or "[Bridge]"), "{comment}" lines as their text, tab,
// grid and other verbatim sections exactly as written. Inline markup is left out (the text
// stays). Images and diagrams are not drawn. Songs are separated by two blank lines; no line
// has trailing spaces. A line of chords with no lyrics under it that is followed by a line of
// lyrics without chords gets a blank line in between, so that neither a reader nor a chord
// sheet import takes the chords for that line's.
//
// See render_song.h for what is shown. Standard library only.

#include <span>

#include "chordpro/src/render_song.h"

namespace chordpro {

/// The chord sheet of every song of `sources`, in order.
[[nodiscard]] RenderResult render_text(std::span<const RenderSource> sources,
                                       const RenderOptions& options = {});

}  // namespace chordpro
