#pragma once
// What a parse gives: the limits it keeps to, its errors and its songs. Plain values.

#include <cstddef>
#include <string>
#include <vector>

#include "chordpro/src/ast.h"
#include "chordpro/src/token.h"

namespace chordpro {

/// The largest document, in bytes, that is parsed; a longer one gives one error and no songs.
inline constexpr std::size_t MAX_INPUT_BYTES = 10485760;
/// Errors kept per song by the document entry points.
inline constexpr std::size_t MAX_ERRORS_PER_SONG = 1000;
/// Entries kept in each metadata list of a Song, `custom` included.
inline constexpr std::size_t MAX_LIST_ENTRIES = 1000;
/// Bytes kept of an image's `src`, and of each of its other attributes.
inline constexpr std::size_t MAX_IMAGE_SRC_BYTES = 4096;
inline constexpr std::size_t MAX_IMAGE_ATTRIBUTE_BYTES = 1024;
/// Bytes kept of a chord definition's display and format values, and of a chord's display.
inline constexpr std::size_t MAX_CHORD_DISPLAY_BYTES = 256;

struct ParseError {
  std::string message;
  Span span;
  bool operator==(const ParseError&) const = default;
};

/// One song and its errors, in the order they were found.
struct ParseResult {
  Song song;
  std::vector<ParseError> errors;
  bool operator==(const ParseResult&) const = default;
};

/// One result per song, in document order; never empty.
struct MultiParseResult {
  std::vector<ParseResult> results;
  bool operator==(const MultiParseResult&) const = default;
};

/// `text` unchanged when it has at most `max_bytes` bytes, otherwise its longest prefix of at
/// most `max_bytes` bytes that ends on a character boundary.
[[nodiscard]] std::string truncate_string(std::string text, std::size_t max_bytes);

}  // namespace chordpro
