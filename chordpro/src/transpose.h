#pragma once
// Transposition: moves every chord of a ChordPro text (and each song's key) by a number of
// semitones, as byte replacements of the text, so that everything else stays exactly as
// written. Roots and basses move; qualities and extensions stay as written.
//
// Spelling. A song with a key moves its key too and spells each chord as the new key does:
// flats in F, Bb, Eb, Ab, Db, Gb, Cb and their relative minors, sharps otherwise; a new key is
// named as musicians name keys (Db, not C#; F# and D#m where both spellings are in use). Where
// a song changes key, the chords follow the key in force where they stand. Without a key, a
// chord keeps the accidental it was written with, and a natural that lands on a black key
// takes the accidental that the song's chords use most (sharps when tied).
//
// What moves: the chords the song model holds (lyrics chords that the lenient chord reader, or
// failing it the strict recogniser, can read), the names of chord definitions ("define",
// "chord") and the keys ("key", "meta: key"). Nothing else does: lyrics, comments, other
// directive values, verbatim environments, lines the parser rejects, and chord names that
// neither reader reads (or that read two ways, such as "Cbb") stay as written. So do words that
// only the lenient reader takes for chords ("Chorus", "Bridge": a root followed by three letters
// in a row that the strict recogniser does not know as a chord). The text is
// read with the grammar of the parser, song by song at "{new_song}" lines.
//
// Knows nothing of the protocol; pure functions.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace chordpro {

/// Bytes [begin, end) of a text, replaced by `text`.
struct TextReplacement {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;
  bool operator==(const TextReplacement&) const = default;
};

/// The replacements that transpose every chord (and the key) whose bytes lie inside
/// [begin, end) of `document` by `semitones` (-11..11; other values are taken modulo 12), each
/// song by its own key; in document order, not overlapping. A chord or key that would be
/// written as it is gets no replacement, so 0 semitones give none.
[[nodiscard]] std::vector<TextReplacement> transpose_edits(std::string_view document,
                                                           std::size_t begin, std::size_t end,
                                                           int semitones);

/// The whole document transposed (transpose_edits over all of it, applied).
[[nodiscard]] std::string transpose_document(std::string_view document, int semitones);

/// `text` with the replacements applied; they must be in order and not overlap, within `text`.
[[nodiscard]] std::string apply_replacements(std::string_view text,
                                             const std::vector<TextReplacement>& replacements);

}  // namespace chordpro
