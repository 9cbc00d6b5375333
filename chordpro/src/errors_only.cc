/*
 * Stores a document's errors compactly. add interns each message text through message_index and
 * appends a Compact record of the span's saturated numbers. operator[] rebuilds an Error view from
 * the table, and to_parse_errors copies each error into an owned ParseError.
 */
#include "chordpro/src/errors_only.h"

#include "chordpro/src/text.h"

namespace chordpro {

namespace {

// Whether `stored` is `message`, `detail` and `suffix` put together.
bool spells(std::string_view stored, std::string_view message, std::string_view detail,
            std::string_view suffix) {
  // Compares the pieces in place, so a lookup builds no string. The size check comes first, which
  // makes the suffix test line up exactly with the end of detail.
  return stored.size() == message.size() + detail.size() + suffix.size() &&
         stored.starts_with(message) && stored.substr(message.size()).starts_with(detail) &&
         stored.ends_with(suffix);
}

}  // namespace

std::uint32_t DocumentErrors::message_index(std::string_view message, std::string_view detail,
                                            std::string_view suffix) {
  const auto count = static_cast<std::uint32_t>(messages_.size());
  for (std::uint32_t step = 0; step < count; ++step) {
    // The search starts at the last match and wraps around, so a run of one message hits on the
    // first step.
    const std::uint32_t index = (last_message_ + step) % count;
    if (spells(messages_[index], message, detail, suffix)) return last_message_ = index;
  }
  std::string text;
  text.reserve(message.size() + detail.size() + suffix.size());
  text.append(message).append(detail).append(suffix);
  messages_.push_back(std::move(text));
  // When nothing matches, the new message takes index count, the old size of the table.
  return last_message_ = count;
}

void DocumentErrors::add(const Span& span, std::string_view message, std::string_view detail,
                         std::string_view suffix) {
  errors_.push_back(Compact{message_index(message, detail, suffix), text::saturate(span.start.line),
                            text::saturate(span.start.column), text::saturate(span.end.line),
                            text::saturate(span.end.column)});
}

DocumentErrors::Error DocumentErrors::operator[](std::size_t index) const {
  const Compact& error = errors_[index];
  return Error{messages_[error.message], Span{Position{error.start_line, error.start_column},
                                              Position{error.end_line, error.end_column}}};
}

std::vector<ParseError> DocumentErrors::to_parse_errors() const {
  std::vector<ParseError> errors;
  errors.reserve(errors_.size());
  for (const Error error : *this)
    errors.push_back(ParseError{std::string(error.message), error.span});
  return errors;
}

}  // namespace chordpro
