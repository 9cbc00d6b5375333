#pragma once
// The sinks that keep a song's errors and nothing else: what diagnostics need. They ask for no
// texts and stop the reading once their cap is reached, since nothing later can be kept.

#include <cstddef>
#include <cstdint>
#include <iterator>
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

/// The errors of a whole document, held compactly: a document with an error on every line has
/// millions of them, and they all say one of a handful of things. Each error is its span in
/// 32-bit numbers and the index of its message in a table of the distinct messages: 20 bytes and
/// no allocation of its own. Lines and columns above 2^32 - 1 are kept as 2^32 - 1; a document of
/// at most MAX_INPUT_BYTES never has them.
class DocumentErrors {
 public:
  /// One error as the table gives it back: its message (valid while the table lives) and span.
  struct Error {
    std::string_view message;
    Span span;
  };

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Error;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Error;

    Iterator() = default;
    Iterator(const DocumentErrors* errors, std::size_t index) : errors_(errors), index_(index) {}
    Error operator*() const { return (*errors_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const DocumentErrors* errors_ = nullptr;
    std::size_t index_ = 0;
  };

  /// Appends one error whose message is `message`, `detail` and `suffix` put together.
  void add(const Span& span, std::string_view message, std::string_view detail = {},
           std::string_view suffix = {});

  [[nodiscard]] std::size_t size() const { return errors_.size(); }
  [[nodiscard]] bool empty() const { return errors_.empty(); }
  [[nodiscard]] Error operator[](std::size_t index) const;
  [[nodiscard]] Iterator begin() const { return Iterator(this, 0); }
  [[nodiscard]] Iterator end() const { return Iterator(this, errors_.size()); }

  /// The same errors as plain values.
  [[nodiscard]] std::vector<ParseError> to_parse_errors() const;

 private:
  struct Compact {
    std::uint32_t message;
    std::uint32_t start_line;
    std::uint32_t start_column;
    std::uint32_t end_line;
    std::uint32_t end_column;
  };

  [[nodiscard]] std::uint32_t message_index(std::string_view message, std::string_view detail,
                                            std::string_view suffix);

  std::vector<std::string> messages_;
  std::vector<Compact> errors_;
  std::uint32_t last_message_ = 0;  // where the next lookup starts: runs of one message are common
};

/// A grammar sink (see grammar.h) that keeps the errors only: the first `max_errors` of its song
/// (0 keeps all), added to a document's table.
class ErrorsOnly {
 public:
  static constexpr bool wants_texts = false;
  static constexpr bool wants_segments = false;

  ErrorsOnly(DocumentErrors& errors, std::size_t max_errors)
      : errors_(errors), max_errors_(max_errors) {}

  [[nodiscard]] bool stopped() const { return max_errors_ != 0 && kept_ >= max_errors_; }
  void on_empty_line(std::uint64_t) {}
  void on_comment_line(const LineRead&) {}
  void on_verbatim_line(const LineRead&) {}
  void on_directive(DirectiveRead&) {}
  void on_lyrics_begin(std::uint64_t, std::size_t) {}
  void on_segment(const SegmentRead&) {}
  void on_lyrics_end(bool) {}
  void on_error(const Span& span, std::string_view message, std::string_view detail,
                std::string_view suffix) {
    if (stopped()) return;
    errors_.add(span, message, detail, suffix);
    ++kept_;
  }
  void on_end() {}

 private:
  DocumentErrors& errors_;
  std::size_t max_errors_;
  std::size_t kept_ = 0;
};

}  // namespace chordpro
