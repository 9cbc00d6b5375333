/*
 * Writes the JSON body of a textDocument/publishDiagnostics notification from parse errors and
 * their spans, turning the core's 1-based line and column into protocol lines and characters with
 * one CharacterConverter per text. PublishDiagnosticsWriter appends straight to a caller's string:
 * its constructor writes the head, each add or add_written writes one diagnostic, and finish
 * closes the body, so calls must come in that order. PublishedErrors converts every span once up
 * front, counts the exact size of the body, and later hands the body out in pieces through a
 * callback.
 */
#include "lsp/src/diagnostics_writer.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>

namespace lsp::diagnostics {

namespace {

constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// Clamps to the largest 32-bit value, so 5000000000 becomes 4294967295.
std::uint32_t saturate(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min(value, U32_MAX));
}

// A body is BODY_START, the quoted uri, DIAGNOSTICS_START, the diagnostics joined by commas, then
// BODY_END.
constexpr std::string_view BODY_START =
    R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":)";
constexpr std::string_view DIAGNOSTICS_START = R"(,"diagnostics":[)";
constexpr std::string_view BODY_END = "]}}";
constexpr std::string_view RANGE_START = R"({"range":{"start":)";
constexpr std::string_view RANGE_MIDDLE = R"(,"end":)";
constexpr std::string_view RANGE_END = R"(},"severity":1,"source":"strumwright","message":)";
constexpr std::string_view LINE_START = R"({"line":)";
constexpr std::string_view CHARACTER_START = R"(,"character":)";
// Everything of one diagnostic but its four numbers and its message (with its quotes).
constexpr std::size_t DIAGNOSTIC_FIXED_BYTES =
    1 + RANGE_START.size() + RANGE_MIDDLE.size() + RANGE_END.size() +
    2 * (LINE_START.size() + CHARACTER_START.size() + 1) + 2 + 1;

// Counts at least one digit, so 0 and 9 give 1, 10 gives 2 and 12345 gives 5.
std::size_t decimal_digits(std::uint64_t n) {
  std::size_t digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

}  // namespace

// Runs of bytes that need no escape are copied with one append each. Quote, backslash and the five
// named controls get two-byte escapes, other bytes below 0x20 get six bytes, and bytes from 0x80
// up pass through unchanged.
void append_json_string(std::string& out, std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    char escape = 0;
    switch (c) {
      case '"': escape = '"'; break;
      case '\\': escape = '\\'; break;
      case '\b': escape = 'b'; break;
      case '\t': escape = 't'; break;
      case '\n': escape = 'n'; break;
      case '\f': escape = 'f'; break;
      case '\r': escape = 'r'; break;
      default: break;
    }
    if (escape != 0) {
      const char pair[2] = {'\\', escape};
      out.append(pair, 2);
    } else {
      const char unicode[6] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
      out.append(unicode, 6);
    }
  }
  // The bytes after the last escaped one.
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

// Counts the uri as unescaped plus its two quotes, and takes message_bytes as given. For a
// 5000-byte text each number counts 4 digits, so each diagnostic adds 16 digit bytes.
std::size_t body_bytes_estimate(std::string_view uri, std::size_t text_bytes,
                                std::size_t diagnostics, std::size_t message_bytes) {
  // No line number or character offset exceeds the text's length.
  const std::size_t number = decimal_digits(text_bytes);
  return BODY_START.size() + uri.size() + 2 + DIAGNOSTICS_START.size() + BODY_END.size() +
         diagnostics * (DIAGNOSTIC_FIXED_BYTES + 4 * number) + message_bytes;
}

namespace {

// Where an error's span lies in protocol terms: 0-based lines, characters in the negotiated unit.
struct ProtocolRange {
  std::uint32_t start_line;
  std::uint32_t start_character;
  std::uint32_t end_line;
  std::uint32_t end_character;
};

void protocol_position(convert::CharacterConverter& positions, const chordpro::Position& at,
                       std::uint32_t& line, std::uint32_t& character) {
  line = saturate(at.line == 0 ? 0 : at.line - 1);
  const auto column = static_cast<std::size_t>(std::min<std::uint64_t>(
      at.column == 0 ? 0 : at.column - 1, std::numeric_limits<std::size_t>::max()));
  character = positions.character_at(line, column);
}

// The start is converted before the end, so for spans in document order the converter's cursor
// only walks forward.
ProtocolRange protocol_range(convert::CharacterConverter& positions, const chordpro::Span& span) {
  ProtocolRange range{};
  protocol_position(positions, span.start, range.start_line, range.start_character);
  protocol_position(positions, span.end, range.end_line, range.end_character);
  return range;
}

// At most 8 + 10 + 13 + 10 + 1 = 42 bytes are written, so the 64-byte buffer always holds them.
void append_position(std::string& out, std::uint32_t line, std::uint32_t character) {
  char buffer[64];
  char* p = std::copy(LINE_START.begin(), LINE_START.end(), buffer);
  p = std::to_chars(p, buffer + sizeof buffer, line).ptr;
  p = std::copy(CHARACTER_START.begin(), CHARACTER_START.end(), p);
  p = std::to_chars(p, buffer + sizeof buffer, character).ptr;
  *p++ = '}';
  out.append(buffer, static_cast<std::size_t>(p - buffer));
}

// One diagnostic, after a comma unless it is the first.
void append_diagnostic(std::string& out, bool first, const ProtocolRange& range,
                       std::string_view message) {
  if (!first) out += ',';
  out += RANGE_START;
  append_position(out, range.start_line, range.start_character);
  out += RANGE_MIDDLE;
  append_position(out, range.end_line, range.end_character);
  out += RANGE_END;
  append_json_string(out, message);
  out += '}';
}

// The bytes append_diagnostic writes, comma included, for a message of `message_bytes` escaped.
std::size_t diagnostic_bytes(const ProtocolRange& range, std::size_t message_bytes) {
  // Must match what append_diagnostic writes byte for byte, or PublishedErrors' size is wrong.
  return DIAGNOSTIC_FIXED_BYTES + decimal_digits(range.start_line) +
         decimal_digits(range.start_character) + decimal_digits(range.end_line) +
         decimal_digits(range.end_character) + message_bytes;
}

}  // namespace

// Uses the same byte classes as append_json_string and counts both quotes, so the text a"b gives 2
// + 1 + 2 + 1 = 6.
std::size_t json_string_bytes(std::string_view s) {
  std::size_t bytes = 2;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++bytes;
    } else if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' ||
               c == '\r') {
      bytes += 2;
    } else {
      bytes += 6;
    }
  }
  return bytes;
}

// The head is written at once. The shared converter makes adds in document order cost one walk
// over the text.
PublishDiagnosticsWriter::PublishDiagnosticsWriter(std::string& out, std::string_view uri,
                                                   std::string_view text, bool utf16)
    : out_(out), positions_(text, utf16) {
  out_ += BODY_START;
  append_json_string(out_, uri);
  out_ += DIAGNOSTICS_START;
}

void PublishDiagnosticsWriter::add(std::string_view message, const chordpro::Span& span) {
  append_diagnostic(out_, first_, protocol_range(positions_, span), message);
  first_ = false;
}

// Takes a diagnostic already formatted as JSON; only the separating comma is added here.
void PublishDiagnosticsWriter::add_written(std::string_view diagnostic) {
  if (!first_) out_ += ',';
  first_ = false;
  out_ += diagnostic;
}

// Without this call the array and the two objects stay open.
void PublishDiagnosticsWriter::finish() { out_ += BODY_END; }

// Stores four numbers per error in ranges_ and counts in bytes_ exactly what write will produce.
PublishedErrors::PublishedErrors(std::string_view uri, std::string_view text, bool utf16,
                                 const chordpro::DocumentErrors& errors)
    : uri_(uri), errors_(errors) {
  convert::CharacterConverter positions(text, utf16);
  ranges_.reserve(errors.size() * 4);
  bytes_ = BODY_START.size() + json_string_bytes(uri) + DIAGNOSTICS_START.size() + BODY_END.size();
  std::string_view last_message;
  std::size_t last_message_bytes = 0;
  for (const chordpro::DocumentErrors::Error error : errors) {
    const ProtocolRange range = protocol_range(positions, error.span);
    ranges_.insert(ranges_.end(),
                   {range.start_line, range.start_character, range.end_line, range.end_character});
    // Messages come from a small table: most errors repeat the one before.
    if (error.message.data() != last_message.data() ||
        error.message.size() != last_message.size()) {
      // The same pointer and size mean the same message, so its escaped length is reused; equal
      // text at another address is simply counted again.
      last_message = error.message;
      // The two quotes are taken off because DIAGNOSTIC_FIXED_BYTES already counts them.
      last_message_bytes = json_string_bytes(error.message) - 2;
    }
    bytes_ += diagnostic_bytes(range, last_message_bytes);
  }
  // Each diagnostic_bytes counted a comma, but the first diagnostic has none: with 3 errors the
  // body holds 2 commas.
  if (!errors.empty()) --bytes_;  // no comma before the first
}

// The pieces, joined in call order, form the whole body. The last piece always carries BODY_END,
// so piece is called at least once, even with no errors.
void PublishedErrors::write(const std::function<void(std::string_view)>& piece) const {
  std::string buffer;
  // Leaves room past PIECE_BYTES, since the size check runs only after a whole diagnostic has been
  // appended.
  buffer.reserve(PIECE_BYTES + 1024);
  buffer += BODY_START;
  append_json_string(buffer, uri_);
  buffer += DIAGNOSTICS_START;
  for (std::size_t i = 0; i < errors_.size(); ++i) {
    // Start line, start character, end line, end character for error i.
    const std::uint32_t* r = &ranges_[4 * i];
    append_diagnostic(buffer, i == 0, ProtocolRange{r[0], r[1], r[2], r[3]}, errors_[i].message);
    // A piece can exceed PIECE_BYTES by up to one diagnostic.
    if (buffer.size() >= PIECE_BYTES) {
      piece(buffer);
      buffer.clear();
    }
  }
  buffer += BODY_END;
  piece(buffer);
}

}  // namespace lsp::diagnostics
