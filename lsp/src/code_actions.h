#pragma once
// Warnings as protocol diagnostics, and the code actions: the fixes of the warnings, "Transpose
// up a semitone" / "Transpose down a semitone", and "Convert chord sheet to ChordPro". Pure
// functions over a document's text and a request; the handler looks the text up and answers
// with what they return. Positions are in the negotiated encoding (`utf16` = not
// utf8_positions), lines split at a line feed, a carriage return with line feed or a lone
// carriage return, as the diagnostics split them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "chordpro/src/warnings.h"
#include "lsp/src/convert.h"
#include "lsp/src/protocol.h"

namespace lsp {

inline constexpr std::string_view DIAGNOSTIC_SOURCE = "strumwright";
inline constexpr std::string_view QUICKFIX_KIND = "quickfix";
inline constexpr std::string_view REWRITE_KIND = "refactor.rewrite";
inline constexpr std::string_view TRANSPOSE_UP_TITLE = "Transpose up a semitone";
inline constexpr std::string_view TRANSPOSE_DOWN_TITLE = "Transpose down a semitone";
inline constexpr std::string_view CONVERT_TITLE = "Convert chord sheet to ChordPro";

/// "textDocument/codeAction" parameters: the document, the selection, and of the context the
/// diagnostics (kept as sent, to go back in the actions that fix them) and the kinds asked for.
struct CodeActionParams {
  TextDocumentIdentifier text_document;
  Range range;
  std::vector<boost::json::value> diagnostics;
  /// context.only; nullopt when the editor asked for every kind.
  std::optional<std::vector<std::string>> only;
};

/// Reads the parameters; members the server does not use are ignored, and a missing context
/// reads as an empty one. False with `error` set when a member it uses has the wrong type.
[[nodiscard]] bool from_json(const boost::json::value& json, CodeActionParams& out,
                             std::string& error);

/// The warnings of `text` (chordpro::collect_warnings) as protocol diagnostics: range, severity
/// 2, code, source "strumwright" and message; in document order, to follow the errors.
[[nodiscard]] boost::json::array warning_diagnostics(std::string_view text, bool utf16);
/// The same for warnings already read (chordpro::check_document gives the errors and the
/// warnings of a text in one reading).
[[nodiscard]] boost::json::array warning_diagnostics(std::string_view text,
                                                     const std::vector<chordpro::Warning>& warnings,
                                                     bool utf16);

/// The code actions for a request on `text` (the stored text of params' document):
/// - for each diagnostic of the context that is a warning of the text with a fix ("unknown-
///   directive" with a suggestion, "unclosed-section"): the fix, kind "quickfix", preferred,
///   carrying that diagnostic;
/// - "Transpose up a semitone" and "Transpose down a semitone" (kind "refactor.rewrite") over
///   the selection or, when it is empty, the whole song holding the cursor, when they change
///   anything;
/// - "Convert chord sheet to ChordPro" (kind "refactor.rewrite") over the lines the selection
///   touches, when the selection is not empty and the conversion changes them.
/// Edits are a WorkspaceEdit with `changes` keyed by the URI as the editor sent it. Only the
/// kinds that context.only asks for (a kind or a parent kind of it) are given.
[[nodiscard]] boost::json::array code_actions(std::string_view text, const CodeActionParams& params,
                                              bool utf16);

}  // namespace lsp
