#pragma once
// The server state: the document store, the negotiated position encoding and the handlers that the
// connection calls. Handlers are plain synchronous functions run one at a time by the connection's
// worker, so the store needs no lock; they never see request ids, error codes, the lifecycle state
// or the log, and they send notifications to the editor (and the rare warning to the log) through
// the client handle.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "lsp/src/code_actions.h"
#include "lsp/src/connection.h"
#include "lsp/src/line_index.h"
#include "lsp/src/protocol.h"
#include "lsp/src/symbols.h"
#include "lsp/src/uri.h"

namespace lsp {

/// One stored text, with the index of its lines, made on the first request that needs a line:
/// publishing alone never pays for it. Handlers run one at a time, so building it needs no lock.
class StoredDocument {
 public:
  explicit StoredDocument(std::string text) : text(std::move(text)) {}

  /// Line `number` (0-based) without its line break, as convert::line_at gives it.
  [[nodiscard]] std::string_view line(std::uint32_t number) const;
  /// The byte at which line `number` begins; nothing when the text has no such line.
  [[nodiscard]] std::optional<std::size_t> line_begin(std::uint32_t number) const;
  /// Called after `text` changed in place.
  void forget_lines() { lines_.reset(); }

  std::string text;

 private:
  mutable std::optional<LineIndex> lines_;
};

/// The store never holds more documents than this.
inline constexpr std::size_t MAX_DOCUMENTS = 256;

class Backend {
 public:
  explicit Backend(Client client) : client_(client) {}

  /// Binds every handler into the connection's table, the extended features' into its extended
  /// part, and notes the capability each of those adds to the initialize answer.
  void bind(HandlerTable& table);

  std::optional<InitializeResult> initialize(const InitializeParams& params);
  void initialized();
  std::optional<boost::json::value> shutdown(const NoParams& params);
  void did_open(DidOpenTextDocumentParams params);
  void did_change(DidChangeTextDocumentParams params);
  /// Incremental synchronisation (extended features): ranged changes applied in order, a change
  /// without a range replacing the whole text.
  void did_change_incremental(IncrementalDidChangeParams params);
  void did_close(DidCloseTextDocumentParams params);
  /// Editor help; each answers null for a document that is not open.
  std::optional<CompletionItems> completion(const TextDocumentPositionParams& params);
  std::optional<Hover> hover(const TextDocumentPositionParams& params);
  /// Chords in a song (extended features): the definition of the chord under the position, and
  /// every place its song names it; null when the document is not open, the position lies past
  /// its end or on no chord.
  std::optional<Location> definition(const TextDocumentPositionParams& params);
  std::optional<Locations> references(const ReferenceParams& params);
  std::optional<DocumentHighlights> document_highlight(const TextDocumentPositionParams& params);
  /// Code actions (extended features): fixes for the warnings, transposition, chord-sheet
  /// conversion; null for a document that is not open.
  std::optional<boost::json::value> code_action(const CodeActionParams& params);
  /// Outline, folding and semantic highlighting (extended features); null for a document that
  /// is not open.
  std::optional<RawResult> document_symbol(const DocumentSymbolParams& params);
  std::optional<RawResult> folding_range(const FoldingRangeParams& params);
  std::optional<RawResult> semantic_tokens_full(const SemanticTokensParams& params);
  std::optional<RawResult> semantic_tokens_range(const SemanticTokensRangeParams& params);
  /// One edit replacing the whole document, none when it is already formatted.
  std::optional<TextEdits> formatting(const DocumentFormattingParams& params);

  /// Sends the diagnostics of `text`, the text just stored for `uri`.
  void publish_diagnostics(const Uri& uri, std::string_view text);

  /// Inserts or replaces one document. When the store is full and `uri` is not in it, another
  /// document is dropped first; the one being stored never is.
  void store_document(const Uri& uri, std::string text);

  /// The number of stored documents (tests).
  [[nodiscard]] std::size_t document_count() const { return documents_.size(); }

  /// True once the editor and the server agreed on UTF-8 positions; false means UTF-16.
  std::atomic<bool> utf8_positions{false};

  /// True once the editor switched the extended features on at initialization.
  [[nodiscard]] bool extended_features() const { return extended_features_; }

 private:
  // The ranges of the mentions of the chord at `position` in its song (definitions only with
  // `include_declaration`); nothing when the document is not open or no chord is there.
  [[nodiscard]] std::optional<std::vector<Range>> chord_mention_ranges(
      const Uri& uri, const Position& position, bool include_declaration) const;
  // The warning, logged to the editor, for a didChange that carries no change.
  void warn_no_content_changes();
  friend struct BackendTestAccess;

  /// A copy of one document's text; nullopt when it is not stored.
  [[nodiscard]] std::optional<std::string> copy_text(const Uri& uri) const;
  /// The stored text of a document; nullptr when it is not stored.
  [[nodiscard]] const std::string* find_text(const Uri& uri) const;
  /// UTF-16 unless the editor and the server agreed on UTF-8; read once per request.
  [[nodiscard]] bool utf16() const { return !utf8_positions.load(std::memory_order_acquire); }
  /// A copy of one line of a document (a line feed ends a line; a carriage return right before it
  /// is not part of it); the empty line past the end; nullopt when the document is not stored.
  [[nodiscard]] std::optional<std::string> copy_line(const Uri& uri, std::uint32_t line) const;

  Client client_;
  bool extended_features_ = false;
  /// What the initialize answer adds with the extended features on: one entry per bound feature.
  boost::json::object extended_capabilities_;
  std::unordered_map<std::string, StoredDocument> documents_;  // normalized URI -> its text
};

}  // namespace lsp
