#pragma once
// The answers of the outline, folding and semantic highlighting requests, built from the core's
// outline and highlight-token sinks: document text in, protocol JSON out. Pure functions of the
// text and the negotiated encoding; the server looks the document up and puts the capabilities
// below into its initialize result when the extended features are on.
//
// Each answer comes two ways: as a JSON value, and written straight as JSON text, byte for byte
// what serialising the value gives. The server sends the text: on a large songbook building the
// value costs many times what the answer itself does.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "lsp/src/connection.h"
#include "lsp/src/protocol.h"

namespace lsp {

struct DocumentSymbolParams {
  TextDocumentIdentifier text_document;
};

struct FoldingRangeParams {
  TextDocumentIdentifier text_document;
};

struct SemanticTokensParams {
  TextDocumentIdentifier text_document;
};

struct SemanticTokensRangeParams {
  TextDocumentIdentifier text_document;
  Range range;  ///< start at or before end
};

[[nodiscard]] bool from_json(const boost::json::value& json, DocumentSymbolParams& out,
                             std::string& error);
[[nodiscard]] bool from_json(const boost::json::value& json, FoldingRangeParams& out,
                             std::string& error);
[[nodiscard]] bool from_json(const boost::json::value& json, SemanticTokensParams& out,
                             std::string& error);
[[nodiscard]] bool from_json(const boost::json::value& json, SemanticTokensRangeParams& out,
                             std::string& error);

/// The semantic token legend: standard token types and modifiers only, so that every colour
/// theme colours them. A token's type is its index in SEMANTIC_TOKEN_TYPES.
inline constexpr std::array<std::string_view, 7> SEMANTIC_TOKEN_TYPES = {
    "keyword",    // directive names
    "string",     // directive values
    "property",   // metadata keys in {meta: key value}
    "function",   // chords; with "declaration" inside a chord definition
    "comment",    // "#" comment lines
    "namespace",  // section labels
    "macro",      // inline markup tags
};
inline constexpr std::array<std::string_view, 1> SEMANTIC_TOKEN_MODIFIERS = {"declaration"};

/// {"tokenTypes": [...], "tokenModifiers": [...]}.
[[nodiscard]] boost::json::object semantic_tokens_legend();

/// Adds "documentSymbolProvider", "foldingRangeProvider" and "semanticTokensProvider" (legend,
/// range and full) to the server capabilities.
void add_symbol_capabilities(boost::json::object& capabilities);

/// DocumentSymbol[]: one per song with content ("Song N" without a title), its sections as
/// children. Positions in UTF-16 code units when `utf16`, else in bytes.
[[nodiscard]] boost::json::value document_symbols(std::string_view text, bool utf16);

/// FoldingRange[]: every section over more than one line, every song of a document of several
/// songs, and every comment run (kind "comment"); ordered by start line.
[[nodiscard]] boost::json::value folding_ranges(std::string_view text);

/// SemanticTokens ({"data": [...]}) of the whole text, in the relative five-integer encoding.
[[nodiscard]] boost::json::value semantic_tokens_full(std::string_view text, bool utf16);

/// SemanticTokens of the tokens that overlap `range` (positions past a line's end or past the
/// text are clamped to it).
[[nodiscard]] boost::json::value semantic_tokens_range(std::string_view text, const Range& range,
                                                       bool utf16);

// The same answers as JSON text.
[[nodiscard]] std::string document_symbols_text(std::string_view text, bool utf16);
[[nodiscard]] std::string folding_ranges_text(std::string_view text);
[[nodiscard]] std::string semantic_tokens_full_text(std::string_view text, bool utf16);
[[nodiscard]] std::string semantic_tokens_range_text(std::string_view text, const Range& range,
                                                     bool utf16);

// The request answers as the handler table wants them, as JSON text: `text` is the stored
// document, null for a document the server does not know (the answer is then null).
[[nodiscard]] std::optional<RawResult> answer_document_symbol(const std::string* text, bool utf16);
[[nodiscard]] std::optional<RawResult> answer_folding_range(const std::string* text);
[[nodiscard]] std::optional<RawResult> answer_semantic_tokens_full(const std::string* text,
                                                                   bool utf16);
[[nodiscard]] std::optional<RawResult> answer_semantic_tokens_range(const std::string* text,
                                                                    const Range& range, bool utf16);

}  // namespace lsp
