#pragma once
// The sink that keeps a song's errors and nothing else: what diagnostics need. It asks for no
// texts and stops the reading once its cap is reached, since nothing later can be kept.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chordpro/src/grammar.h"
#include "chordpro/src/parse_result.h"

namespace chordpro {

/// The first `max_errors` errors reported (0 keeps all). A message is built only when it is
/// kept: past the cap, errors cost no allocation.
class ErrorList {
 public:
  explicit ErrorList(std::size_t max_errors) : max_errors_(max_errors) {}

  [[nodiscard]] bool full() const { return max_errors_ != 0 && errors_.size() >= max_errors_; }
  void keep(const Span& span, std::string_view message, std::string_view detail,
            std::string_view suffix) {
    if (full()) return;
    std::string text;
    text.reserve(message.size() + detail.size() + suffix.size());
    text.append(message).append(detail).append(suffix);
    errors_.push_back(ParseError{std::move(text), span});
  }
  [[nodiscard]] std::vector<ParseError> take() && { return std::move(errors_); }

 private:
  std::size_t max_errors_;
  std::vector<ParseError> errors_;
};

/// A grammar sink (see grammar.h) that keeps the errors only.
class ErrorsOnly {
 public:
  static constexpr bool wants_texts = false;

  explicit ErrorsOnly(std::size_t max_errors) : errors_(max_errors) {}

  [[nodiscard]] bool stopped() const { return errors_.full(); }
  void on_empty_line(std::uint64_t) {}
  void on_comment_line(const LineRead&) {}
  void on_verbatim_line(const LineRead&) {}
  void on_directive(DirectiveRead&) {}
  void on_lyrics_begin(std::uint64_t, std::size_t) {}
  void on_segment(const SegmentRead&) {}
  void on_lyrics_end(bool) {}
  void on_error(const Span& span, std::string_view message, std::string_view detail,
                std::string_view suffix) {
    errors_.keep(span, message, detail, suffix);
  }
  void on_end() {}

  [[nodiscard]] std::vector<ParseError> take() && { return std::move(errors_).take(); }

 private:
  ErrorList errors_;
};

}  // namespace chordpro
