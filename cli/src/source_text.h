#pragma once
// The bytes of a song file as the tool reads and writes them: a UTF-8 byte-order mark that is
// kept but is not text, the line-end style that a rewrite must keep, the encoding the file was
// read in, which a rewrite writes it back in, and the UTF-8 check that stops a file in another
// encoding from ever being rewritten unless it was asked for (Latin-1).

#include <optional>
#include <string>
#include <string_view>

#include "chordpro/src/token.h"

namespace cli {

inline constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

/// How the bytes of a file map to characters.
enum class Encoding {
  Utf8,    ///< UTF-8; the core reads the bytes as they are
  Latin1,  ///< ISO 8859-1: each byte is the character of the same number, decoded for the core
};

/// A file's bytes split into what the core sees and what a rewrite must restore.
struct SourceText {
  bool bom = false;                    ///< the bytes start with a UTF-8 byte-order mark
  bool crlf = false;                   ///< the first line end is CR LF
  Encoding encoding = Encoding::Utf8;  ///< what `body` was read as, and a rewrite writes in
  std::string_view body;               ///< the text after the byte-order mark, in UTF-8
};

/// Splits `bytes` as UTF-8; `body` points into `bytes`.
[[nodiscard]] SourceText split_source(std::string_view bytes);

/// Where the first byte is that does not belong to well-formed UTF-8: its 1-based line and its
/// 1-based column in characters. Empty when all of `text` is well-formed.
[[nodiscard]] std::optional<chordpro::Position> first_invalid_utf8(std::string_view text);

/// `bytes` read as Latin-1, in UTF-8, into `out` (which is replaced): the bytes from 0x80 up
/// become two bytes each; the others stay.
void latin1_to_utf8(std::string_view bytes, std::string& out);

/// `text` with every CR LF pair made a line feed; lone carriage returns stay.
[[nodiscard]] std::string crlf_to_lf(std::string_view text);

/// A character that the file's encoding cannot hold, and where it is in the new text.
struct Unwritable {
  chordpro::Position at;  ///< 1-based line (counted by line feeds) and character column
  char32_t character = 0;
};

/// The bytes of a rewrite, or the first character that kept it from being made.
struct Encoded {
  std::string bytes;
  std::optional<Unwritable> unwritable;  ///< set (and `bytes` empty) when it failed
};

/// The bytes to write for `text` (UTF-8, line feeds only) in the style of `original`: its
/// byte-order mark, CR LF line ends when it had them, and its encoding. A character above U+00FF
/// cannot be written in Latin-1; the first one is named and no bytes come back.
[[nodiscard]] Encoded encode_like(const SourceText& original, std::string text);

}  // namespace cli
