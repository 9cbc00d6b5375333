/*
 * Separates a song file's bytes into the UTF-8 body the core reads and what a rewrite must restore
 * (byte-order mark, CR LF line ends, Latin-1 encoding), and encodes new text back in that style.
 * Reading goes through split_source, then first_invalid_utf8 on the body, and latin1_to_utf8 when
 * Latin-1 is asked for. Writing goes through encode_like, which first turns UTF-8 back into
 * Latin-1 and stops at the first character it cannot hold, located by position_of. It then
 * restores the mark and, through append_with_crlf, the CR LF line ends.
 */
#include "cli/src/source_text.h"

#include "chordpro/src/utf8.h"

namespace cli {
namespace {

// The 1-based line and character column of byte `at` of `text`, lines ending at line feeds.
chordpro::Position position_of(std::string_view text, std::size_t at) {
  const std::string_view before = text.substr(0, at);
  const std::size_t last_lf = before.rfind('\n');
  const std::size_t from = last_lf == std::string_view::npos ? 0 : last_lf + 1;
  chordpro::Position position;
  // Lines are counted from the line feeds before the last line's start. The column counts
  // characters, not bytes: for "ab\ncé" (6 bytes), the line rises by one and the column by two.
  for (std::size_t k = 0; k < from; ++k) position.line += before[k] == '\n';
  position.column += chordpro::utf8::char_count(before.substr(from));
  return position;
}

// `text` in Latin-1 into `out`, or the first character above U+00FF.
std::optional<Unwritable> utf8_to_latin1(std::string_view text, std::string& out) {
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // ASCII is copied straight, and only multi-byte sequences are decoded.
    if (byte < 0x80) {
      out += text[i++];
      continue;
    }
    const chordpro::utf8::Decoded decoded = chordpro::utf8::decode(text, i);
    // The position is in the new UTF-8 text, not in any original file.
    if (decoded.value > 0xFF) return Unwritable{position_of(text, i), decoded.value};
    out += static_cast<char>(decoded.value);
    i += decoded.length;
  }
  return std::nullopt;
}

void append_with_crlf(std::string& out, std::string_view text) {
  std::size_t from = 0;
  while (true) {
    const std::size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) break;
    out.append(text, from, lf - from);
    out += "\r\n";
    from = lf + 1;
  }
  out.append(text, from);
}

}  // namespace

SourceText split_source(std::string_view bytes) {
  SourceText source;
  source.bom = bytes.substr(0, UTF8_BOM.size()) == UTF8_BOM;
  source.body = source.bom ? bytes.substr(UTF8_BOM.size()) : bytes;
  const std::size_t lf = source.body.find('\n');
  // Only the first line end decides the style. The lf > 0 test keeps a body that starts with "\n"
  // from reading before its first byte.
  source.crlf = lf != std::string_view::npos && lf > 0 && source.body[lf - 1] == '\r';
  return source;
}

std::optional<chordpro::Position> first_invalid_utf8(std::string_view text) {
  const std::size_t i = chordpro::utf8::valid_prefix(text);
  if (i >= text.size()) return std::nullopt;
  // Everything before `i` is well-formed, so it counts in characters.
  return position_of(text, i);
}

void latin1_to_utf8(std::string_view bytes, std::string& out) {
  out.clear();
  // An eighth extra is reserved for two-byte expansions; more simply grows the string.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      // The top two bits go into the lead byte and the low six into the continuation byte: 0xE9
      // becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
}

std::string crlf_to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (true) {
    // Only whole CR LF pairs are matched, and from + 2 skips both bytes.
    const std::size_t cr = text.find("\r\n", from);
    if (cr == std::string_view::npos) break;
    out.append(text, from, cr - from);
    out += '\n';
    from = cr + 2;
  }
  out.append(text, from);
  return out;
}

Encoded encode_like(const SourceText& original, std::string text) {
  Encoded encoded;
  // The Latin-1 step runs first, so an unwritable character fails before any other work, with
  // bytes left empty.
  if (original.encoding == Encoding::Latin1) {
    std::string latin1;
    encoded.unwritable = utf8_to_latin1(text, latin1);
    if (encoded.unwritable) return encoded;
    text = std::move(latin1);
  }
  // With neither mark nor CR LF, the text is moved without copying.
  if (!original.bom && !original.crlf) {
    encoded.bytes = std::move(text);
    return encoded;
  }
  std::string& out = encoded.bytes;
  out.reserve(text.size() + (original.bom ? UTF8_BOM.size() : 0) +
              (original.crlf ? text.size() / 16 : 0));
  if (original.bom) out += UTF8_BOM;
  if (original.crlf) {
    append_with_crlf(out, text);
  } else {
    out += text;
  }
  return encoded;
}

}  // namespace cli
