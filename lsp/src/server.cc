/*
 * Implements the language server's protocol handlers over a store of open documents keyed by URI.
 * bind registers the standard methods, and in a separate table the extended ones together with the
 * capabilities they add. initialize picks UTF-8 or UTF-16 positions and, when the editor asks,
 * switches the extended features on and returns their capabilities, so bind must run before
 * initialize. Opening or changing a document stores its text and publishes diagnostics. Requests
 * look up the stored text, convert protocol positions to byte offsets and back in the negotiated
 * encoding, and work on chord mentions, single lines or the whole text.
 */
#include "lsp/src/server.h"

#include "chordpro/src/chord_shape.h"
#include "chordpro/src/chord_uses.h"
#include "chordpro/src/formatter.h"
#include "chordpro/src/fretboard.h"
#include "chordpro/src/parser.h"
#include "chordpro/src/warnings.h"
#include "lsp/src/code_actions.h"
#include "lsp/src/completion.h"
#include "lsp/src/convert.h"
#include "lsp/src/diagnostics_writer.h"
#include "lsp/src/encoding.h"
#include "lsp/src/hover.h"
#include "lsp/src/symbols.h"
#include "lsp/src/text_change.h"
#include "lsp/src/version.h"

namespace lsp {

namespace {

// The chord mentions of the song under a position, and the one the position is on.
struct ChordsAt {
  std::vector<chordpro::ChordMention> mentions;
  // Points at one element of mentions. chords_at only returns a ChordsAt when this is set.
  const chordpro::ChordMention* under = nullptr;
};

// Returns nullopt when the position does not map to a byte of the text, lies outside any song, or
// is not on a chord mention. The mentions cover only the song that contains the position.
std::optional<ChordsAt> chords_at(std::string_view text, const Position& position, bool utf16) {
  const std::optional<std::size_t> byte = convert::protocol_byte_of(text, position, utf16);
  if (!byte) return std::nullopt;
  const std::optional<chordpro::SongText> song = chordpro::song_at(text, *byte);
  if (!song) return std::nullopt;
  ChordsAt found{chordpro::chord_mentions(text, *song), nullptr};
  found.under = chordpro::mention_at(found.mentions, *byte);
  if (found.under == nullptr) return std::nullopt;
  return found;
}

}  // namespace

std::string_view StoredDocument::line(std::uint32_t number) const {
  // The line index is built lazily on first use and then cached. Anything that edits text in place
  // must call forget_lines so the index is rebuilt.
  if (!lines_) lines_.emplace(text);
  return lines_->line(text, number);
}

std::optional<std::size_t> StoredDocument::line_begin(std::uint32_t number) const {
  if (!lines_) lines_.emplace(text);
  if (number >= lines_->line_count()) return std::nullopt;
  // The offset is the distance from the start of text to the line's view, which points into text.
  // A line number at or past the line count gives nullopt.
  return static_cast<std::size_t>(lines_->line(text, number).data() - text.data());
}

void Backend::bind(HandlerTable& table) {
  bind_request(table, "initialize", this, &Backend::initialize);
  bind_notification(table, "initialized", this, &Backend::initialized);
  bind_request(table, "shutdown", this, &Backend::shutdown);
  bind_notification(table, "textDocument/didOpen", this, &Backend::did_open);
  bind_notification(table, "textDocument/didChange", this, &Backend::did_change);
  bind_notification(table, "textDocument/didClose", this, &Backend::did_close);
  bind_request(table, "textDocument/completion", this, &Backend::completion);
  bind_request(table, "textDocument/hover", this, &Backend::hover);
  bind_request(table, "textDocument/formatting", this, &Backend::formatting);

  // The extended features: answered only once the editor switches them on at initialization,
  // each with the capability it adds to the initialize answer. Hover checks the switch itself.
  MethodTable& extended = table.extended;
  bind_notification(extended, "textDocument/didChange", this, &Backend::did_change_incremental);
  // extended_capabilities_ is filled here and copied out by initialize. textDocumentSync 2
  // overrides the standard 1 because to_json applies the extras last.
  extended_capabilities_["textDocumentSync"] = 2;
  bind_request(extended, "textDocument/definition", this, &Backend::definition);
  extended_capabilities_["definitionProvider"] = true;
  bind_request(extended, "textDocument/references", this, &Backend::references);
  extended_capabilities_["referencesProvider"] = true;
  bind_request(extended, "textDocument/documentHighlight", this, &Backend::document_highlight);
  extended_capabilities_["documentHighlightProvider"] = true;

  bind_request(extended, "textDocument/codeAction", this, &Backend::code_action);
  extended_capabilities_["codeActionProvider"] =
      boost::json::object{{"codeActionKinds", boost::json::array{"quickfix", "refactor.rewrite"}}};

  bind_request(extended, "textDocument/documentSymbol", this, &Backend::document_symbol);
  bind_request(extended, "textDocument/foldingRange", this, &Backend::folding_range);
  bind_request(extended, "textDocument/semanticTokens/full", this, &Backend::semantic_tokens_full);
  bind_request(extended, "textDocument/semanticTokens/range", this,
               &Backend::semantic_tokens_range);
  add_symbol_capabilities(extended_capabilities_);

  // ---- Further extended features bind here: a bind line and its capability line each. ----
}

std::optional<InitializeResult> Backend::initialize(const InitializeParams& params) {
  // "utf-8" anywhere in the editor's list wins; the editor's order of preference is not honoured.
  bool utf8 = false;
  if (params.position_encodings) {
    // Example: ["utf-16","utf-8"] gives utf-8 even though utf-16 comes first. No list, an empty
    // list, or a list without "utf-8" gives utf-16.
    for (const std::string& name : *params.position_encodings) utf8 = utf8 || name == "utf-8";
  }
  utf8_positions.store(utf8, std::memory_order_release);
  InitializeResult result{utf8 ? "utf-8" : "utf-16", {}, std::nullopt};
  if (params.extended_features) {
    extended_features_ = true;
    client_.switch_on_extended_features();
    result.extra_capabilities = extended_capabilities_;
    result.server_info = ServerInfo{std::string(PRODUCT_NAME), std::string(VERSION)};
  }
  return result;
}

void Backend::initialized() {
  client_.send_notification(
      "window/logMessage",
      to_json(LogMessageParams{MessageType::Info, "strumwright-lsp initialized"}));
}

std::optional<boost::json::value> Backend::shutdown(const NoParams&) { return std::nullopt; }

void Backend::did_open(DidOpenTextDocumentParams params) {
  const Uri& uri = params.text_document.uri;
  store_document(uri, std::move(params.text_document.text));
  // The text was moved into the store, so diagnostics read it back from there. The lookup cannot
  // fail right after store_document.
  publish_diagnostics(uri, documents_.find(uri.key)->second.text);
}

void Backend::warn_no_content_changes() {
  client_.send_notification(
      "window/logMessage", to_json(LogMessageParams{MessageType::Warning,
                                                    "didChange received with no content changes"}));
}

void Backend::did_change(DidChangeTextDocumentParams params) {
  if (params.content_changes.empty()) return warn_no_content_changes();
  // Full synchronisation: the first change is the whole new text; later ones are ignored.
  const Uri& uri = params.text_document.uri;
  store_document(uri, std::move(params.content_changes.front().text));
  // Frees the later change texts before diagnostics are built, so their memory is not held in the
  // meantime.
  params.content_changes.clear();
  publish_diagnostics(uri, documents_.find(uri.key)->second.text);
}

void Backend::did_change_incremental(IncrementalDidChangeParams params) {
  if (params.content_changes.empty()) return warn_no_content_changes();
  const bool utf16 = this->utf16();
  const Uri& uri = params.text_document.uri;
  // Kept across the loop and refreshed after each full replacement, because store_document may
  // insert this document or evict another one.
  auto stored = documents_.find(uri.key);
  for (RangedContentChange& change : params.content_changes) {
    // A change without a range replaces the whole text, which also opens a document the store did
    // not have.
    if (!change.range) {
      store_document(uri, std::move(change.text));
      stored = documents_.find(uri.key);
      continue;
    }
    if (stored == documents_.end()) {
      // No text to apply the edit to: keep nothing rather than a text the editor does not have.
      client_.log_warning("didChange: ranged change for " + uri.text +
                          ", which is not open; change ignored");
      continue;
    }
    const Range& range = *change.range;
    const AppliedChange applied = apply_text_change(stored->second.text, range, change.text, utf16);
    // Needed because the cached line index no longer matches the edited text.
    stored->second.forget_lines();
    if (applied.clamped) {
      client_.log_warning("didChange: range " + std::to_string(range.start.line) + ":" +
                          std::to_string(range.start.character) + "-" +
                          std::to_string(range.end.line) + ":" +
                          std::to_string(range.end.character) + " of " + uri.text +
                          " lies outside the document or runs backwards; clamped to it");
    }
  }
  params.content_changes.clear();
  // Nothing is published when no change could be applied to a stored text.
  if (stored == documents_.end()) return;
  publish_diagnostics(uri, stored->second.text);
}

void Backend::did_close(DidCloseTextDocumentParams params) {
  documents_.erase(params.text_document.uri.key);
  // Publishing an empty list clears the document's diagnostics in the editor. It is sent even for
  // a document that was never stored.
  client_.send_notification("textDocument/publishDiagnostics",
                            to_json(PublishDiagnosticsParams{params.text_document.uri.text, {}}));
}

std::optional<CompletionItems> Backend::completion(const TextDocumentPositionParams& params) {
  const bool utf16 = this->utf16();
  // Completion only needs the one line. nullopt here means the document is not open.
  const std::optional<std::string> line = copy_line(params.text_document.uri, params.position.line);
  if (!line) return std::nullopt;
  std::optional<std::vector<CompletionProposal>> proposals =
      complete(*line, params.position.character, utf16);
  if (!proposals) return std::nullopt;
  CompletionItems answer;
  answer.items.reserve(proposals->size());
  for (CompletionProposal& proposal : *proposals) {
    CompletionItem item{std::move(proposal.label), proposal.kind, std::move(proposal.detail),
                        std::nullopt};
    // Documentation, when present, is sent as plain text, not markdown.
    if (proposal.documentation)
      item.documentation = MarkupContent{"plaintext", std::move(*proposal.documentation)};
    answer.items.push_back(std::move(item));
  }
  return answer;
}

std::optional<Hover> Backend::hover(const TextDocumentPositionParams& params) {
  const bool utf16 = this->utf16();
  const std::optional<std::string> line = copy_line(params.text_document.uri, params.position.line);
  if (!line) return std::nullopt;
  ChordMarkdown chord_markdown;
  // Without the extended features, chord_markdown stays empty and hover_at gets no fretboard
  // callback.
  if (extended_features_) {
    // The fretboard of the chord as written, from the song's own definition when it has one.
    chord_markdown = [&](std::string_view written) -> std::optional<std::string> {
      std::optional<chordpro::ChordShape> defined;
      // The lookup relies on the document that copy_line found above still being stored.
      const StoredDocument& document = documents_.find(params.text_document.uri.key)->second;
      const std::string_view text = document.text;
      const std::optional<std::size_t> begin = document.line_begin(params.position.line);
      // The song is the one containing the start of the hovered line. When the line number is past
      // the end, no song is looked up and the chord gets no defined shape.
      if (const auto song = begin ? chordpro::song_at(text, *begin) : std::nullopt) {
        const chordpro::ParseResult parsed =
            chordpro::Parser(chordpro::Lexer(song->text, song->first_line))
                .parse_lenient_limited(1);
        defined = chordpro::find_defined_shape(parsed.song, written);
      }
      return chordpro::chord_hover_markdown(written, defined ? &*defined : nullptr);
    };
  }
  std::optional<HoverResult> found =
      hover_at(*line, params.position.character, utf16, chord_markdown);
  if (!found) return std::nullopt;
  const std::uint32_t n = params.position.line;
  // The hover range lies on the requested line, between the characters that hover_at reports.
  return Hover{MarkupContent{"markdown", std::move(found->markdown)},
               Range{{n, found->start_character}, {n, found->end_character}}};
}

std::optional<Location> Backend::definition(const TextDocumentPositionParams& params) {
  const bool utf16 = this->utf16();
  const std::string* stored = find_text(params.text_document.uri);
  if (stored == nullptr) return std::nullopt;
  const std::string_view text = *stored;
  const std::optional<ChordsAt> chords = chords_at(text, params.position, utf16);
  if (!chords) return std::nullopt;
  // Finds the defining mention of the chord under the cursor by name. A chord that is never
  // defined gives nullopt.
  const chordpro::ChordMention* defined =
      chordpro::definition_of(chords->mentions, chords->under->name);
  if (defined == nullptr) return std::nullopt;
  convert::ForwardPositions positions(text, utf16);
  // A braced list is evaluated in order: the walk goes forward.
  return Location{params.text_document.uri.text,
                  Range{positions.position_of(defined->definition->begin),
                        positions.position_of(defined->definition->end)}};
}

std::optional<std::vector<Range>> Backend::chord_mention_ranges(const Uri& uri,
                                                                const Position& position,
                                                                bool include_declaration) const {
  const bool utf16 = this->utf16();
  const std::string* stored = find_text(uri);
  if (stored == nullptr) return std::nullopt;
  const std::string_view text = *stored;
  const std::optional<ChordsAt> chords = chords_at(text, position, utf16);
  if (!chords) return std::nullopt;
  convert::ForwardPositions positions(text, utf16);
  std::vector<Range> ranges;
  for (const chordpro::ChordMention& mention : chords->mentions) {
    // Only mentions with exactly the same name count. With include_declaration false, mentions
    // that are definitions are left out.
    if (mention.name == chords->under->name && (!mention.definition || include_declaration))
      ranges.push_back(Range{positions.position_of(mention.range.begin),
                             positions.position_of(mention.range.end)});
  }
  return ranges;
}

std::optional<Locations> Backend::references(const ReferenceParams& params) {
  const std::optional<std::vector<Range>> ranges =
      chord_mention_ranges(params.text_document.uri, params.position, params.include_declaration);
  if (!ranges) return std::nullopt;
  Locations answer;
  for (const Range& range : *ranges)
    answer.locations.push_back(Location{params.text_document.uri.text, range});
  return answer;
}

std::optional<DocumentHighlights> Backend::document_highlight(
    const TextDocumentPositionParams& params) {
  std::optional<std::vector<Range>> ranges =
      chord_mention_ranges(params.text_document.uri, params.position, true);
  if (!ranges) return std::nullopt;
  return DocumentHighlights{std::move(*ranges)};
}

std::optional<TextEdits> Backend::formatting(const DocumentFormattingParams& params) {
  const bool utf16 = this->utf16();
  const auto found = documents_.find(params.text_document.uri.key);
  if (found == documents_.end()) return std::nullopt;
  const std::string_view text = found->second.text;
  std::string formatted = chordpro::format_document(text);
  TextEdits answer;
  // An already formatted document gets an empty edit list, not nullopt. Otherwise one edit
  // replaces everything from 0:0 to the end position in the negotiated encoding.
  if (formatted != text) {
    answer.edits.push_back(
        TextEdit{Range{{0, 0}, convert::end_position(text, utf16)}, std::move(formatted)});
  }
  return answer;
}

void Backend::publish_diagnostics(const Uri& uri, std::string_view text) {
  const bool utf16 = this->utf16();
  if (!extended_features_) {
    // A document can have millions of errors, and their notification twenty times its size:
    // it is written straight from the errors, in pieces, never whole.
    const chordpro::DocumentErrors errors = chordpro::collect_document_errors(text);
    const diagnostics::PublishedErrors published(uri.text, text, utf16, errors);
    client_.send_piecewise_notification(
        diagnostics::PUBLISH_DIAGNOSTICS_METHOD,
        PiecewiseMessage{published.bytes(),
                         [&published](const auto& piece) { published.write(piece); }});
    return;
  }
  // One reading gives the errors (the very list they are without the extended features) and the
  // warnings, which follow the errors.
  const chordpro::CheckedDocument checked = chordpro::check_document(text);
  std::string message;
  // The writer appends JSON straight into message. finish completes it before the whole string is
  // sent as one notification.
  diagnostics::PublishDiagnosticsWriter writer(message, uri.text, text, utf16);
  for (const chordpro::ParseError& error : checked.errors) writer.add(error.message, error.span);
  for (const boost::json::value& warning : warning_diagnostics(text, checked.warnings, utf16)) {
    // Warnings arrive as JSON values, so they are serialized before being added as already-written
    // entries.
    writer.add_written(boost::json::serialize(warning));
  }
  writer.finish();
  client_.send_written_notification(diagnostics::PUBLISH_DIAGNOSTICS_METHOD, std::move(message));
}

const std::string* Backend::find_text(const Uri& uri) const {
  const auto found = documents_.find(uri.key);
  // nullptr means the URI is not stored. The symbol, folding and semantic-token answers receive
  // the pointer as it is.
  return found == documents_.end() ? nullptr : &found->second.text;
}

std::optional<RawResult> Backend::document_symbol(const DocumentSymbolParams& params) {
  return answer_document_symbol(find_text(params.text_document.uri), utf16());
}

std::optional<RawResult> Backend::folding_range(const FoldingRangeParams& params) {
  return answer_folding_range(find_text(params.text_document.uri));
}

std::optional<RawResult> Backend::semantic_tokens_full(const SemanticTokensParams& params) {
  return answer_semantic_tokens_full(find_text(params.text_document.uri), utf16());
}

std::optional<RawResult> Backend::semantic_tokens_range(const SemanticTokensRangeParams& params) {
  return answer_semantic_tokens_range(find_text(params.text_document.uri), params.range, utf16());
}

std::optional<boost::json::value> Backend::code_action(const CodeActionParams& params) {
  const auto found = documents_.find(params.text_document.uri.key);
  if (found == documents_.end()) return std::nullopt;
  return boost::json::value(code_actions(found->second.text, params, utf16()));
}

void Backend::store_document(const Uri& uri, std::string text) {
  auto existing = documents_.find(uri.key);
  if (existing != documents_.end()) {
    // Replacing the whole StoredDocument also discards its cached line index.
    existing->second = StoredDocument(std::move(text));
    return;
  }
  // Only a new URI can evict. At MAX_DOCUMENTS the element at begin() is dropped first, so the
  // store never grows past the limit.
  if (documents_.size() >= MAX_DOCUMENTS) documents_.erase(documents_.begin());
  documents_.emplace(uri.key, StoredDocument(std::move(text)));
}

std::optional<std::string> Backend::copy_text(const Uri& uri) const {
  const auto found = documents_.find(uri.key);
  if (found == documents_.end()) return std::nullopt;
  return found->second.text;
}

std::optional<std::string> Backend::copy_line(const Uri& uri, std::uint32_t line) const {
  const auto found = documents_.find(uri.key);
  if (found == documents_.end()) return std::nullopt;
  // The line is copied out of the store, so the result does not depend on the stored text
  // afterwards.
  return std::string(found->second.line(line));
}

}  // namespace lsp
