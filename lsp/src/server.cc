#include "lsp/src/server.h"

#include <cstring>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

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
}

std::optional<InitializeResult> Backend::initialize(const InitializeParams& params) {
  // "utf-8" anywhere in the editor's list wins; the editor's order of preference is not honoured.
  bool utf8 = false;
  if (params.position_encodings) {
    for (const std::string& name : *params.position_encodings) utf8 = utf8 || name == "utf-8";
  }
  utf8_positions.store(utf8, std::memory_order_release);
  return InitializeResult{utf8 ? "utf-8" : "utf-16"};
}

void Backend::initialized(IgnoredParams) {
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

void Backend::did_close(DidCloseTextDocumentParams params) {
  documents_.erase(params.text_document.uri.key);
  client_.send_notification("textDocument/publishDiagnostics",
                            to_json(PublishDiagnosticsParams{params.text_document.uri.text, {}}));
}

std::optional<boost::json::value> Backend::completion(const TextDocumentPositionParams&) {
  // FIXME: offer directive names, metadata keys and chord names.
  return std::nullopt;
}

std::optional<boost::json::value> Backend::hover(const TextDocumentPositionParams&) {
  // FIXME: show directive documentation and chord diagrams.
  return std::nullopt;
}

std::optional<boost::json::value> Backend::formatting(const DocumentFormattingParams&) {
  // FIXME: format the stored text.
  return std::nullopt;
}

void Backend::publish_diagnostics(const Uri&, std::string_view) {
  // FIXME: parse the text and send its errors; until then nothing is sent.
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
  const std::string_view text = found->second;
  std::size_t start = 0;
  for (std::uint32_t n = 0; n < line; ++n) {
    const void* feed = std::memchr(text.data() + start, '\n', text.size() - start);
    if (feed == nullptr) return std::string();
    start = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) + 1;
  }
  std::size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  if (end > start && text[end - 1] == '\r') --end;
  return std::string(text.substr(start, end - start));
}

}  // namespace lsp
