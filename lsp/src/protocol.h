#pragma once
// The protocol structures the server reads and writes, and only the fields it uses. Wire names
// ("textDocument") appear once, in from_json / to_json below. Readers look members up one by one,
// so members the server does not use are ignored; a member it uses with the wrong JSON type is a
// parameter error whose text the connection sends back as -32602.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "lsp/src/uri.h"

namespace lsp {

/// The parameters of a method that takes none.
struct NoParams {};

struct TextDocumentIdentifier {
  Uri uri;
};

struct TextDocumentItem {
  Uri uri;
  std::string text;  ///< the whole document
};

/// A protocol position: 0-based line, and 0-based offset within the line counted in UTF-16 code
/// units or UTF-8 bytes as negotiated at initialization (not characters).
struct Position {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
  bool operator==(const Position&) const = default;
};

struct Range {
  Position start;
  Position end;
};

struct InitializeParams {
  /// capabilities.general.positionEncodings; nullopt when the editor sent none.
  std::optional<std::vector<std::string>> position_encodings;
  /// initializationOptions.extendedFeatures is `true`; anything else (absent, false, another
  /// type, options that are not an object) leaves the extended features off.
  bool extended_features = false;
};

/// The name and version the initialize answer gives with the extended features on.
struct ServerInfo {
  std::string name;
  std::string version;
};

struct InitializeResult {
  std::string position_encoding;  ///< "utf-8" or "utf-16"
  /// Capabilities added to (or replacing) the standard ones, in this order.
  boost::json::object extra_capabilities;
  std::optional<ServerInfo> server_info;
};

struct DidOpenTextDocumentParams {
  TextDocumentItem text_document;
};

struct TextDocumentContentChangeEvent {
  std::string text;  ///< the whole new text: the server asks for full synchronisation
};

struct DidChangeTextDocumentParams {
  TextDocumentIdentifier text_document;
  std::vector<TextDocumentContentChangeEvent> content_changes;
};

/// One change of an incremental "textDocument/didChange": the text that replaces `range`, or the
/// whole new text when there is no range. "rangeLength" is not read.
struct RangedContentChange {
  std::optional<Range> range;
  std::string text;
};

/// "textDocument/didChange" when the server asked for incremental synchronisation.
struct IncrementalDidChangeParams {
  TextDocumentIdentifier text_document;
  std::vector<RangedContentChange> content_changes;
};

struct DidCloseTextDocumentParams {
  TextDocumentIdentifier text_document;
};

/// Completion and hover requests.
struct TextDocumentPositionParams {
  TextDocumentIdentifier text_document;
  Position position;
};

/// "textDocument/references": a position, and whether the definition counts as a reference.
struct ReferenceParams {
  TextDocumentIdentifier text_document;
  Position position;
  bool include_declaration = true;  ///< context.includeDeclaration; true when absent
};

/// The formatting options are accepted and not used.
struct DocumentFormattingParams {
  TextDocumentIdentifier text_document;
};

struct CancelParams {
  boost::json::value id;  ///< an integer or a string
};

enum class MessageType : int { Error = 1, Warning = 2, Info = 3, Log = 4 };

struct LogMessageParams {
  MessageType type = MessageType::Info;
  std::string message;
};

struct Diagnostic {
  Range range;
  int severity = 1;  ///< 1 is Error
  std::string source;
  std::string message;
};

/// Text for the editor to show: kind "plaintext" or "markdown".
struct MarkupContent {
  std::string kind;
  std::string value;
};

struct CompletionItem {
  std::string label;
  int kind = 0;
  std::optional<std::string> detail;
  std::optional<MarkupContent> documentation;
};

/// A completion answer: a plain array of items (never a list object with an incompleteness flag).
struct CompletionItems {
  std::vector<CompletionItem> items;
};

struct Hover {
  MarkupContent contents;
  Range range;
};

struct Location {
  std::string uri;  ///< as the editor sent it
  Range range;
};

/// A references answer.
struct Locations {
  std::vector<Location> locations;
};

/// A document-highlight answer: the ranges, each of kind Text.
struct DocumentHighlights {
  std::vector<Range> ranges;
};

struct TextEdit {
  Range range;
  std::string new_text;
};

/// A formatting answer: the edits, possibly none.
struct TextEdits {
  std::vector<TextEdit> edits;
};

struct PublishDiagnosticsParams {
  std::string uri;  ///< as the editor sent it
  std::vector<Diagnostic> diagnostics;
};

// Readers: true on success; otherwise `error` holds the text for the editor.
[[nodiscard]] bool from_json(const boost::json::value& json, InitializeParams& out,
                             std::string& error);
[[nodiscard]] bool from_json(const boost::json::value& json, DidOpenTextDocumentParams& out,
                             std::string& error);
[[nodiscard]] bool from_json(const boost::json::value& json, DidChangeTextDocumentParams& out,
                             std::string& error);
[[nodiscard]] bool from_json(const boost::json::value& json, IncrementalDidChangeParams& out,
                             std::string& error);
[[nodiscard]] bool from_json(const boost::json::value& json, DidCloseTextDocumentParams& out,
                             std::string& error);
[[nodiscard]] bool from_json(const boost::json::value& json, TextDocumentPositionParams& out,
                             std::string& error);
[[nodiscard]] bool from_json(const boost::json::value& json, ReferenceParams& out,
                             std::string& error);
[[nodiscard]] bool from_json(const boost::json::value& json, DocumentFormattingParams& out,
                             std::string& error);
[[nodiscard]] bool from_json(const boost::json::value& json, CancelParams& out, std::string& error);

[[nodiscard]] boost::json::value to_json(const InitializeResult& result);
[[nodiscard]] boost::json::value to_json(const LogMessageParams& params);
[[nodiscard]] boost::json::value to_json(const Position& position);
[[nodiscard]] boost::json::value to_json(const Range& range);
[[nodiscard]] boost::json::value to_json(const Diagnostic& diagnostic);
[[nodiscard]] boost::json::value to_json(const PublishDiagnosticsParams& params);
[[nodiscard]] boost::json::value to_json(const MarkupContent& content);
[[nodiscard]] boost::json::value to_json(const CompletionItems& items);
[[nodiscard]] boost::json::value to_json(const Hover& hover);
[[nodiscard]] boost::json::value to_json(const TextEdits& edits);
[[nodiscard]] boost::json::value to_json(const Location& location);
[[nodiscard]] boost::json::value to_json(const Locations& locations);
[[nodiscard]] boost::json::value to_json(const DocumentHighlights& highlights);
/// A result that is already JSON.
[[nodiscard]] inline boost::json::value to_json(const boost::json::value& value) { return value; }

}  // namespace lsp
