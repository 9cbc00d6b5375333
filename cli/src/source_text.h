#pragma once
// The bytes of a song file as the tool reads and writes them: a UTF-8 byte-order mark that is
// kept but is not text, the line-end style that a rewrite must keep, and the UTF-8 check that
// stops a file in another encoding from ever being rewritten.

#include <optional>
#include <string>
#include <string_view>

#include "chordpro/src/token.h"

namespace cli {

inline constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

/// A file's bytes split into what the core sees and what a rewrite must restore.
struct SourceText {
  bool bom = false;       ///< the bytes start with a UTF-8 byte-order mark
  bool crlf = false;      ///< the first line end is CR LF
  std::string_view body;  ///< the bytes after the byte-order mark
};

/// Splits `bytes`; `body` points into `bytes`.
[[nodiscard]] SourceText split_source(std::string_view bytes);

/// Where the first byte is that does not belong to well-formed UTF-8: its 1-based line and its
/// 1-based column in characters. Empty when all of `text` is well-formed.
[[nodiscard]] std::optional<chordpro::Position> first_invalid_utf8(std::string_view text);

/// `text` with every CR LF pair made a line feed; lone carriage returns stay.
[[nodiscard]] std::string crlf_to_lf(std::string_view text);

/// The bytes to write for `text` (line feeds only) in the style of `original`: its byte-order
/// mark, and CR LF line ends when it had them.
[[nodiscard]] std::string encode_like(const SourceText& original, std::string_view text);

}  // namespace cli
