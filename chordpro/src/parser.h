#pragma once
// The lenient, limited parser: one song's tokens in, its Song and its parse errors out; and the
// document entry points that cut a text into songs at "{new_song}" lines and parse each one.
// A malformed line gives one ParseError and is skipped; parsing always goes on to the end.
// The reading itself is the grammar (grammar.h); this is its entry points with the two sinks
// they need, SongBuilder and ErrorsOnly. Knows nothing of the protocol; keeps no state between
// calls.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "chordpro/src/ast.h"
#include "chordpro/src/errors_only.h"
#include "chordpro/src/grammar.h"
#include "chordpro/src/lexer.h"
#include "chordpro/src/parse_result.h"
#include "chordpro/src/token.h"

namespace chordpro {

/// Parses one song. Tokens come either from a list (create) or straight from a lexer, one at a
/// time, so that a large song never needs its whole token list in memory. A parser is used once.
class Parser {
 public:
  /// Takes a token list; refuses an empty one ("empty token list — expected at least an Eof
  /// token" at 1:1). A list that does not end in Eof reads as if it did.
  [[nodiscard]] static std::variant<Parser, ParseError> create(std::vector<Token> tokens);
  /// Pulls tokens from `lexer` as it goes; the lexer's text must outlive the parser.
  explicit Parser(Lexer lexer);

  /// Parses to the end. Keeps the first `max_errors` errors (0 keeps all); every error skips
  /// the rest of its source line, whether it is kept or not.
  [[nodiscard]] ParseResult parse_lenient_limited(std::size_t max_errors) &&;

  /// The errors parse_lenient_limited would give, in the same order, without building the song.
  [[nodiscard]] std::vector<ParseError> collect_errors_limited(std::size_t max_errors) &&;

  /// Appends `item` while `list` holds fewer than MAX_LIST_ENTRIES entries; drops it otherwise.
  template <typename T, typename U>
  static void push_if_under_cap(std::vector<T>& list, U&& item) {
    if (list.size() < MAX_LIST_ENTRIES) list.emplace_back(std::forward<U>(item));
  }

 private:
  explicit Parser(std::vector<Token> tokens);

  TokenSource source_;
};

/// One song of a document: its text, where that starts in the document, its first line, and
/// about how many lines it spans (a capacity hint).
struct SongText {
  std::string_view text;
  std::size_t offset = 0;
  std::uint64_t first_line = 1;
  std::uint64_t lines = 0;
};

/// Cuts a document into songs at "{new_song}" / "{ns}" lines (those lines belong to no song) and
/// calls `song` for each, in order; at least once, for an empty text too. Every reader of a
/// whole document goes through here: run a Grammar with a sink of your own on each song, from
/// `TokenSource(Lexer(song.text, song.first_line), song.offset)`.
void for_each_song(std::string_view text, const std::function<void(const SongText&)>& song);

/// Parses a whole document: refuses more than MAX_INPUT_BYTES, cuts the text into songs at
/// "{new_song}" / "{ns}" lines (those lines belong to no song), and parses each song with at
/// most MAX_ERRORS_PER_SONG errors. Positions count from the start of the document.
[[nodiscard]] MultiParseResult parse_multi_lenient(std::string_view text);

/// Exactly the errors of parse_multi_lenient, all songs in order, without keeping any song.
[[nodiscard]] std::vector<ParseError> collect_parse_errors(std::string_view text);

/// The same errors held compactly (see DocumentErrors): what a document with a great many
/// errors needs.
[[nodiscard]] DocumentErrors collect_document_errors(std::string_view text);

}  // namespace chordpro
