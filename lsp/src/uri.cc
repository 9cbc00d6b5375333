/*
 * Turns the URI text an editor sends into a comparable key. browser_encode first trims, drops and
 * percent-encodes the way a browser does, then Boost.URL parses the result strictly and normalizes
 * it. has_scheme is consulted only after a failed parse, to choose the error text.
 */
#include "lsp/src/uri.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "chordpro/src/text.h"

namespace lsp {
namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Space, '%', '#', '[' and ']' are not in this set; browser_encode handles the last four itself
// and encodes everything else outside it.
bool is_plain(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~:/?@!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Uppercase hex digits, high nibble first: a space (0x20) becomes "%20".
void append_encoded(std::string& out, unsigned char c) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(HEX[c >> 4]);
  out.push_back(HEX[c & 0xF]);
}

// What a browser's URL parser does before parsing: drop leading and trailing control characters
// and spaces and every tab and line break, then percent-encode what may not stand raw.
std::string browser_encode(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);

  // Square brackets stay raw only in the authority (an IPv6 host).
  std::size_t authority_end = 0;
  if (const std::size_t slashes = text.find("://"); slashes != std::string_view::npos) {
    const std::size_t start = slashes + 3;
    authority_end = text.find_first_of("/?#", start);
    if (authority_end == std::string_view::npos) authority_end = text.size();
  }

  std::string out;
  out.reserve(text.size());
  bool in_fragment = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    // An existing escape such as "%41" is kept, so it is not encoded twice; a lone "%" or "%zz" is
    // not plain and becomes "%25".
    if (c == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out.push_back(c);
    } else if (c == '#') {
      // Only the first '#' opens the fragment; each later one becomes "%23".
      if (in_fragment) {
        append_encoded(out, static_cast<unsigned char>(c));
      } else {
        in_fragment = true;
        out.push_back(c);
      }
    } else if (c == '[' || c == ']') {
      if (i < authority_end) {
        out.push_back(c);
      } else {
        append_encoded(out, static_cast<unsigned char>(c));
      }
    } else if (is_plain(c)) {
      out.push_back(c);
    } else {
      append_encoded(out, static_cast<unsigned char>(c));
    }
  }

  // "file://localhost/x" names the same file as "file:///x".
  constexpr std::string_view LOCALHOST = "file://localhost";
  if (chordpro::text::starts_with_ignore_ascii_case(out, LOCALHOST) &&
      (out.size() == LOCALHOST.size() ||
       std::string_view("/?#").find(out[LOCALHOST.size()]) != std::string_view::npos)) {
    out.replace(0, LOCALHOST.size(), "file://");
  }
  return out;
}

// A scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
bool has_scheme(std::string_view text) {
  const std::size_t colon = text.find(':');
  // A leading colon or no colon at all means no scheme; "c:/x" has the scheme "c".
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
      return false;
  }
  return true;
}

}  // namespace

std::variant<Uri, std::string> Uri::parse(std::string_view text) {
  const std::string encoded = browser_encode(text);
  const auto parsed = boost::urls::parse_uri(encoded);
  if (!parsed) {
    const std::string reason =
        has_scheme(encoded) ? parsed.error().message() : "relative URL without a base";
    return "invalid URI \"" + std::string(text) + "\": " + reason;
  }
  boost::urls::url normalized(*parsed);
  normalized.normalize();
  return Uri{std::string(text), std::string(normalized.buffer())};
}

}  // namespace lsp
