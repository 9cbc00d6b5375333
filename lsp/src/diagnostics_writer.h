#pragma once
// The "textDocument/publishDiagnostics" notification written straight from parse errors into an
// output buffer: no JSON tree, no list of protocol structs. The bytes are those of building the
// notification as a Boost.JSON object ("jsonrpc", "method", "params" with "uri" and
// "diagnostics") and serialising it: the same member order, plain decimal numbers, and strings
// escaped as Boost.JSON escapes them (quotation mark, backslash and the control characters
// below U+0020; every other byte, non-ASCII text included, is copied as it is).
//
// Each error's range is computed in the same pass: the core's 1-based line and column become a
// 0-based protocol line and a character offset on that line (UTF-16 code units or UTF-8 bytes),
// with convert::CharacterConverter (a line feed, a carriage return with line feed, or a lone
// carriage return ends a line).

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "chordpro/src/errors_only.h"
#include "chordpro/src/token.h"
#include "lsp/src/convert.h"

namespace lsp::diagnostics {

inline constexpr std::string_view PUBLISH_DIAGNOSTICS_METHOD = "textDocument/publishDiagnostics";

/// One error to publish: its message (borrowed) and its span in core positions.
struct ErrorView {
  std::string_view message;
  chordpro::Span span;
};

/// Appends one notification body to `out`, error by error:
///
///   PublishDiagnosticsWriter writer(out, uri, text, utf16);
///   for (const auto& error : errors) writer.add(error.message, error.span);
///   writer.finish();
///
/// `uri` goes out as it is given (the text the editor sent). Errors may come in any order;
/// document order is the fast one. Borrows `out` and `text` until finish().
class PublishDiagnosticsWriter {
 public:
  PublishDiagnosticsWriter(std::string& out, std::string_view uri, std::string_view text,
                           bool utf16);

  void add(std::string_view message, const chordpro::Span& span);
  /// Appends one diagnostic already written as a JSON object.
  void add_written(std::string_view diagnostic);
  void finish();

 private:
  std::string& out_;
  convert::CharacterConverter positions_;
  bool first_ = true;
};

/// The notification for a document's errors, sized before it is written, so that it can go out
/// in pieces after its Content-Length header: a document with an error on every other line makes
/// a notification twenty times its size, which is never held whole. The same bytes as
/// write_publish_diagnostics. Measuring converts every position once and keeps the four numbers
/// of each error (16 bytes an error); writing fills one buffer of about PIECE_BYTES again and
/// again. Borrows `uri` and `errors` (not `text`) until written.
class PublishedErrors {
 public:
  static constexpr std::size_t PIECE_BYTES = 65536;

  PublishedErrors(std::string_view uri, std::string_view text, bool utf16,
                  const chordpro::DocumentErrors& errors);

  /// The exact size of the whole body.
  [[nodiscard]] std::size_t bytes() const { return bytes_; }
  /// Hands the body to `piece`, in order, in pieces of about PIECE_BYTES.
  void write(const std::function<void(std::string_view)>& piece) const;

 private:
  std::string_view uri_;
  const chordpro::DocumentErrors& errors_;
  std::vector<std::uint32_t> ranges_;  // start line, start character, end line, end character
  std::size_t bytes_ = 0;
};

/// Appends `s` to `out` as a JSON string, quoted and escaped as Boost.JSON's serializer does.
void append_json_string(std::string& out, std::string_view s);

/// The bytes append_json_string appends for `s`, quotes included.
[[nodiscard]] std::size_t json_string_bytes(std::string_view s);

/// Something with a message and a span: ErrorView, chordpro::ParseError.
template <typename E>
concept PublishableError = requires(const E& error) {
  { error.message } -> std::convertible_to<std::string_view>;
  { error.span } -> std::convertible_to<chordpro::Span>;
};

/// The size of a body with `diagnostics` diagnostics whose messages add up to `message_bytes`,
/// for a text of `text_bytes` bytes: an upper bound unless a message or the URI needs escapes.
[[nodiscard]] std::size_t body_bytes_estimate(std::string_view uri, std::size_t text_bytes,
                                              std::size_t diagnostics, std::size_t message_bytes);

/// Appends the whole notification body for `errors` (any range of PublishableError) to `out`.
template <std::ranges::input_range Errors>
requires PublishableError<std::ranges::range_value_t<Errors>>
void write_publish_diagnostics(std::string& out, std::string_view uri, std::string_view text,
                               bool utf16, const Errors& errors) {
  if constexpr (std::ranges::forward_range<Errors>) {
    // One cheap pass for the size, so that the body is written without growing the buffer.
    std::size_t count = 0;
    std::size_t message_bytes = 0;
    for (const auto& error : errors) {
      ++count;
      message_bytes += std::string_view(error.message).size();
    }
    out.reserve(out.size() + body_bytes_estimate(uri, text.size(), count, message_bytes));
  }
  PublishDiagnosticsWriter writer(out, uri, text, utf16);
  for (const auto& error : errors) writer.add(error.message, error.span);
  writer.finish();
}

}  // namespace lsp::diagnostics
