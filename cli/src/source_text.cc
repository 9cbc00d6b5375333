#include "cli/src/source_text.h"

#include "chordpro/src/utf8.h"

namespace cli {

SourceText split_source(std::string_view bytes) {
  SourceText source;
  source.bom = bytes.substr(0, UTF8_BOM.size()) == UTF8_BOM;
  source.body = source.bom ? bytes.substr(UTF8_BOM.size()) : bytes;
  const std::size_t lf = source.body.find('\n');
  source.crlf = lf != std::string_view::npos && lf > 0 && source.body[lf - 1] == '\r';
  return source;
}

std::optional<chordpro::Position> first_invalid_utf8(std::string_view text) {
  const std::size_t n = text.size();
  const std::size_t i = chordpro::utf8::valid_prefix(text);
  if (i >= n) return std::nullopt;
  // Everything before `i` is well-formed, so its characters are the bytes that are not
  // continuation bytes.
  const std::string_view before = text.substr(0, i);
  const std::size_t last_lf = before.rfind('\n');
  const std::size_t from = last_lf == std::string_view::npos ? 0 : last_lf + 1;
  chordpro::Position position;
  for (std::size_t k = 0; k < from; ++k) position.line += before[k] == '\n';
  for (std::size_t k = from; k < i; ++k)
    position.column += (static_cast<unsigned char>(before[k]) & 0xC0) != 0x80;
  return position;
}

std::string crlf_to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (true) {
    const std::size_t cr = text.find("\r\n", from);
    if (cr == std::string_view::npos) break;
    out.append(text, from, cr - from);
    out += '\n';
    from = cr + 2;
  }
  out.append(text, from);
  return out;
}

std::string encode_like(const SourceText& original, std::string_view text) {
  std::string out;
  out.reserve(text.size() + (original.bom ? UTF8_BOM.size() : 0) +
              (original.crlf ? text.size() / 16 : 0));
  if (original.bom) out += UTF8_BOM;
  if (!original.crlf) {
    out += text;
    return out;
  }
  std::size_t from = 0;
  while (true) {
    const std::size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) break;
    out.append(text, from, lf - from);
    out += "\r\n";
    from = lf + 1;
  }
  out.append(text, from);
  return out;
}

}  // namespace cli
