#include "lsp/src/server.h"

#include "chordpro/src/formatter.h"
#include "chordpro/src/parser.h"
#include "lsp/src/completion.h"
#include "lsp/src/convert.h"
#include "lsp/src/hover.h"
#include "lsp/src/text_change.h"
#include "lsp/src/version.h"

namespace lsp {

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
  extended_capabilities_["textDocumentSync"] = 2;

  // ---- Further extended features bind here: a bind line and its capability line each. ----
}

std::optional<InitializeResult> Backend::initialize(const InitializeParams& params) {
  // "utf-8" anywhere in the editor's list wins; the editor's order of preference is not honoured.
  bool utf8 = false;
  if (params.position_encodings) {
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
  client_.send_notification("window/logMessage",
                            to_json(LogMessageParams{MessageType::Info, "strumwright-lsp initialized"}));
}

std::optional<boost::json::value> Backend::shutdown(const NoParams&) { return std::nullopt; }

void Backend::did_open(DidOpenTextDocumentParams params) {
  const Uri& uri = params.text_document.uri;
  store_document(uri, std::move(params.text_document.text));
  publish_diagnostics(uri, documents_.find(uri.key)->second);
}

void Backend::did_change(DidChangeTextDocumentParams params) {
  if (params.content_changes.empty()) {
    client_.send_notification(
        "window/logMessage",
        to_json(LogMessageParams{MessageType::Warning, "didChange received with no content changes"}));
    return;
  }
  // Full synchronisation: the first change is the whole new text; later ones are ignored.
  const Uri& uri = params.text_document.uri;
  store_document(uri, std::move(params.content_changes.front().text));
  params.content_changes.clear();
  publish_diagnostics(uri, documents_.find(uri.key)->second);
}

void Backend::did_change_incremental(IncrementalDidChangeParams params) {
  if (params.content_changes.empty()) {
    client_.send_notification(
        "window/logMessage",
        to_json(LogMessageParams{MessageType::Warning, "didChange received with no content changes"}));
    return;
  }
  const bool utf16 = this->utf16();
  const Uri& uri = params.text_document.uri;
  auto stored = documents_.find(uri.key);
  for (RangedContentChange& change : params.content_changes) {
    if (!change.range) {
      store_document(uri, std::move(change.text));
      stored = documents_.find(uri.key);
      continue;
    }
    if (stored == documents_.end()) {
      // No text to apply the edit to: keep nothing rather than a text the editor does not have.
      client_.log_warning("didChange: ranged change for " + uri.text + ", which is not open; change ignored");
      continue;
    }
    const Range& range = *change.range;
    const AppliedChange applied = apply_text_change(stored->second, range, change.text, utf16);
    if (applied.clamped) {
      client_.log_warning("didChange: range " + std::to_string(range.start.line) + ":" +
                          std::to_string(range.start.character) + "-" + std::to_string(range.end.line) + ":" +
                          std::to_string(range.end.character) + " of " + uri.text +
                          " lies outside the document; clamped to it");
    }
  }
  params.content_changes.clear();
  if (stored == documents_.end()) return;
  publish_diagnostics(uri, stored->second);
}

void Backend::did_close(DidCloseTextDocumentParams params) {
  documents_.erase(params.text_document.uri.key);
  client_.send_notification("textDocument/publishDiagnostics",
                            to_json(PublishDiagnosticsParams{params.text_document.uri.text, {}}));
}

std::optional<CompletionItems> Backend::completion(const TextDocumentPositionParams& params) {
  const bool utf16 = this->utf16();
  const std::optional<std::string> line = copy_line(params.text_document.uri, params.position.line);
  if (!line) return std::nullopt;
  std::optional<std::vector<CompletionProposal>> proposals = complete(*line, params.position.character, utf16);
  if (!proposals) return std::nullopt;
  CompletionItems answer;
  answer.items.reserve(proposals->size());
  for (CompletionProposal& proposal : *proposals) {
    CompletionItem item{std::move(proposal.label), proposal.kind, std::move(proposal.detail), std::nullopt};
    if (proposal.documentation) item.documentation = MarkupContent{"plaintext", std::move(*proposal.documentation)};
    answer.items.push_back(std::move(item));
  }
  return answer;
}

std::optional<Hover> Backend::hover(const TextDocumentPositionParams& params) {
  const bool utf16 = this->utf16();
  const std::optional<std::string> line = copy_line(params.text_document.uri, params.position.line);
  if (!line) return std::nullopt;
  std::optional<HoverResult> found = hover_at(*line, params.position.character, utf16);
  if (!found) return std::nullopt;
  const std::uint32_t n = params.position.line;
  return Hover{MarkupContent{"markdown", std::move(found->markdown)},
               Range{{n, found->start_character}, {n, found->end_character}}};
}

std::optional<TextEdits> Backend::formatting(const DocumentFormattingParams& params) {
  const bool utf16 = this->utf16();
  const auto found = documents_.find(params.text_document.uri.key);
  if (found == documents_.end()) return std::nullopt;
  const std::string_view text = found->second;
  std::string formatted = chordpro::format_document(text);
  TextEdits answer;
  if (formatted != text) {
    answer.edits.push_back(TextEdit{Range{{0, 0}, convert::end_position(text, utf16)}, std::move(formatted)});
  }
  return answer;
}

void Backend::publish_diagnostics(const Uri& uri, std::string_view text) {
  const bool utf16 = this->utf16();
  const std::vector<chordpro::ParseError> errors = chordpro::collect_parse_errors(text);
  // Errors come in document order, so one forward pass over the text converts every column.
  convert::CharacterConverter columns(text, utf16);
  const auto convert = [&](const chordpro::Position& at) { return columns.from_one_based(at.line, at.column); };
  PublishDiagnosticsParams params{uri.text, {}};
  params.diagnostics.reserve(errors.size());
  for (const chordpro::ParseError& error : errors) {
    params.diagnostics.push_back(
        Diagnostic{Range{convert(error.span.start), convert(error.span.end)}, 1, "strumwright", error.message});
  }
  client_.send_notification("textDocument/publishDiagnostics", to_json(params));
}

void Backend::store_document(const Uri& uri, std::string text) {
  auto existing = documents_.find(uri.key);
  if (existing != documents_.end()) {
    existing->second = std::move(text);
    return;
  }
  if (documents_.size() >= MAX_DOCUMENTS) documents_.erase(documents_.begin());
  documents_.emplace(uri.key, std::move(text));
}

std::optional<std::string> Backend::copy_text(const Uri& uri) const {
  const auto found = documents_.find(uri.key);
  if (found == documents_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> Backend::copy_line(const Uri& uri, std::uint32_t line) const {
  const auto found = documents_.find(uri.key);
  if (found == documents_.end()) return std::nullopt;
  return std::string(convert::line_at(found->second, line));
}

}  // namespace lsp
