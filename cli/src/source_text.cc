#include "cli/src/source_text.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// The length of the longest well-formed UTF-8 prefix of `text`. ASCII, most of any song, is
// skipped sixteen bytes at a time up to the next byte with its high bit set.
std::size_t valid_utf8_prefix(std::string_view text) {
  const char* const data = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    while (i + 16 <= n) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(block));
      if (high != 0) {
        i += static_cast<std::size_t>(__builtin_ctz(high));
        break;
      }
      i += 16;
    }
#else
    while (i + 8 <= n) {
      std::uint64_t block;
      std::memcpy(&block, data + i, 8);
      if ((block & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
#endif
    // Byte by byte to the end of a run of non-ASCII characters (or of the text).
    while (i < n) {
      if (static_cast<unsigned char>(data[i]) < 0x80) {
        ++i;
        if (i + 16 <= n) break;
        continue;
      }
      const std::size_t length = chordpro::utf8::sequence_length(text, i);
      if (length == 0) return i;
      i += length;
    }
  }
  return i;
}

}  // namespace

std::optional<chordpro::Position> first_invalid_utf8(std::string_view text) {
  const std::size_t n = text.size();
  const std::size_t i = valid_utf8_prefix(text);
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
