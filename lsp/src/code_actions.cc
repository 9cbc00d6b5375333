/*
 * Builds the protocol answers for code actions and warning diagnostics from the document text.
 * Byte offsets from the chordpro core are turned into protocol positions in UTF-16 or UTF-8 units,
 * and protocol positions are turned back into bytes the same way. from_json fills
 * CodeActionParams, and code_actions then offers three kinds of action in order: quick fixes,
 * transposing up and down, and converting a chord sheet. Each action is a workspace edit on the
 * one document URI.
 */
#include "lsp/src/code_actions.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "chordpro/src/chord_sheet.h"
#include "chordpro/src/parser.h"
#include "chordpro/src/transpose.h"
#include "chordpro/src/warnings.h"
#include "lsp/src/encoding.h"
#include "lsp/src/json_read.h"

namespace lsp {
namespace {

namespace json = boost::json;
using namespace json_read;
using convert::BytePositions;

// An absent filter admits every kind, but a present empty list admits none. A requested kind also
// admits its dotted children: "a" admits "a" and "a.b", but not "ab".
bool allowed(const std::optional<std::vector<std::string>>& only, std::string_view kind) {
  if (!only) return true;
  return std::any_of(only->begin(), only->end(), [&](const std::string& asked) {
    return kind == asked ||
           (kind.starts_with(asked) && kind.size() > asked.size() && kind[asked.size()] == '.');
  });
}

bool same(const Range& a, const Range& b) {
  return a.start.line == b.start.line && a.start.character == b.start.character &&
         a.end.line == b.end.line && a.end.character == b.end.character;
}

// Both ends go through the same BytePositions, so the edit range uses the encoding the client
// negotiated.
json::object text_edit(const BytePositions& positions, std::size_t begin, std::size_t end,
                       std::string_view text) {
  return json::object{
      {"range", to_json(Range{positions.position_of(begin), positions.position_of(end)})},
      {"newText", text}};
}

json::object workspace_edit(std::string_view uri, json::array edits) {
  json::object changes;
  changes[uri] = std::move(edits);
  return json::object{{"changes", std::move(changes)}};
}

json::object action(std::string_view title, std::string_view kind, std::string_view uri,
                    json::array edits) {
  return json::object{
      {"title", title}, {"kind", kind}, {"edit", workspace_edit(uri, std::move(edits))}};
}

// The bytes of the song holding `cursor`: the last song starting at or before it.
std::pair<std::size_t, std::size_t> song_at(std::string_view text, std::size_t cursor) {
  // With no songs the result stays {0, 0}. The first song is always taken, so a cursor before it
  // still gets the first song.
  std::pair<std::size_t, std::size_t> found{0, 0};
  bool any = false;
  chordpro::for_each_song(text, [&](const chordpro::SongText& song) {
    // A later song replaces the found one only if it starts at or before the cursor.
    if (!any || song.offset <= cursor) found = {song.offset, song.offset + song.text.size()};
    any = true;
  });
  return found;
}

}  // namespace

bool from_json(const json::value& json, CodeActionParams& out, std::string& error) {
  const json::object* params = as_object(json, "", error);
  if (params == nullptr || !read_identifier(*params, out.text_document, error)) return false;
  const json::value* range = required(*params, "range", "", error);
  if (range == nullptr || !read_range(*range, "range", out.range, error)) return false;

  // Cleared first, so a missing or null context leaves no diagnostics and no filter from an
  // earlier use of `out`.
  out.diagnostics.clear();
  out.only.reset();
  const json::value* context = params->if_contains("context");
  if (context == nullptr || context->is_null()) return true;
  const json::object* context_object = context->if_object();
  if (context_object == nullptr) return type_error(*context, "an object", "context", error);
  if (const json::value* diagnostics = context_object->if_contains("diagnostics");
      diagnostics != nullptr && !diagnostics->is_null()) {
    const json::array* list = diagnostics->if_array();
    if (list == nullptr) return type_error(*diagnostics, "an array", "context.diagnostics", error);
    // Diagnostics are copied as raw JSON values; code_actions checks their shape later and skips
    // any that do not fit.
    out.diagnostics.assign(list->begin(), list->end());
  }
  if (const json::value* only = context_object->if_contains("only");
      only != nullptr && !only->is_null()) {
    const json::array* list = only->if_array();
    if (list == nullptr) return type_error(*only, "an array", "context.only", error);
    // Emplaced before the loop, so `"only": []` yields an empty filter, which rejects every kind.
    out.only.emplace();
    for (const json::value& kind : *list) {
      const json::string* name = kind.if_string();
      if (name == nullptr) return type_error(kind, "a string", "context.only", error);
      out.only->emplace_back(name->data(), name->size());
    }
  }
  return true;
}

json::array warning_diagnostics(std::string_view text, bool utf16) {
  return warning_diagnostics(text, chordpro::collect_warnings(text), utf16);
}

json::array warning_diagnostics(std::string_view text,
                                const std::vector<chordpro::Warning>& warnings, bool utf16) {
  json::array out;
  if (warnings.empty()) return out;
  // Not all in text order (a song's unrecognised chords come at its end): looked up sorted.
  std::vector<std::size_t> bytes;
  bytes.reserve(2 * warnings.size());
  for (const chordpro::Warning& warning : warnings) {
    bytes.push_back(warning.range.begin);
    bytes.push_back(warning.range.end);
  }
  // Begin and end offsets are interleaved, so warning i reads its positions at indexes 2i and
  // 2i+1.
  const std::vector<Position> positions =
      convert::ForwardPositions(text, utf16).positions_of(bytes);
  out.reserve(warnings.size());
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    const chordpro::Warning& warning = warnings[i];
    const Range range{positions[2 * i], positions[2 * i + 1]};
    // Severity 2 is the protocol's Warning level.
    out.push_back(json::object{{"range", to_json(range)},
                               {"severity", 2},
                               {"code", warning.code},
                               {"source", DIAGNOSTIC_SOURCE},
                               {"message", warning.message}});
  }
  return out;
}

json::array code_actions(std::string_view text, const CodeActionParams& params, bool utf16) {
  json::array out;
  const BytePositions positions(text, utf16);
  const std::string_view uri = params.text_document.uri.text;

  if (allowed(params.only, QUICKFIX_KIND) && !params.diagnostics.empty()) {
    // Warnings are collected only when quick fixes are allowed and the client sent diagnostics.
    const std::vector<chordpro::Warning> warnings = chordpro::collect_warnings(text);
    for (const json::value& diagnostic : params.diagnostics) {
      const json::object* object = diagnostic.if_object();
      if (object == nullptr) continue;
      const json::value* source = object->if_contains("source");
      const json::value* code = object->if_contains("code");
      const json::value* range_value = object->if_contains("range");
      // Only diagnostics from this server's source with a string code can be matched. Anything
      // else, including a range that fails to read, is skipped without an error.
      if (source == nullptr || !source->is_string() || source->get_string() != DIAGNOSTIC_SOURCE ||
          code == nullptr || !code->is_string() || range_value == nullptr ||
          !range_value->is_object()) {
        continue;
      }
      Range range;
      std::string ignored;
      if (!read_range(range_value->get_object(), "range", range, ignored)) continue;
      for (const chordpro::Warning& warning : warnings) {
        if (!warning.fix || code->get_string() != warning.code) continue;
        // A diagnostic matches a warning only by the same code and the exact range this text gives
        // that warning now. After an edit that moves the warning, the old diagnostic gets no fix.
        if (!same(range, Range{positions.position_of(warning.range.begin),
                               positions.position_of(warning.range.end)})) {
          continue;
        }
        json::object fix = action(warning.fix_title, QUICKFIX_KIND, uri,
                                  json::array{text_edit(positions, warning.fix->begin,
                                                        warning.fix->end, warning.fix->text)});
        fix["diagnostics"] = json::array{diagnostic};
        fix["isPreferred"] = true;
        out.push_back(std::move(fix));
        // One fix per diagnostic: the first warning that matches wins.
        break;
      }
    }
  }

  if (!allowed(params.only, REWRITE_KIND)) return out;
  std::size_t begin = positions.byte_of(params.range.start);
  std::size_t end = positions.byte_of(params.range.end);
  // A selection given backwards, end before start, is put in order, so it gives the same bytes as
  // a forward one.
  if (end < begin) std::swap(begin, end);
  const bool empty = begin == end;

  // A bare cursor transposes the whole song it is in. A selection transposes only its own bytes.
  const auto [from, to] = empty ? song_at(text, begin) : std::pair{begin, end};
  // Up is offered before down. A step with no replacements, such as a range with no chords, adds
  // no action.
  for (const int step : {1, -1}) {
    const std::vector<chordpro::TextReplacement> replacements =
        chordpro::transpose_edits(text, from, to, step);
    if (replacements.empty()) continue;
    json::array edits;
    edits.reserve(replacements.size());
    for (const chordpro::TextReplacement& r : replacements)
      edits.push_back(text_edit(positions, r.begin, r.end, r.text));
    out.push_back(action(step > 0 ? TRANSPOSE_UP_TITLE : TRANSPOSE_DOWN_TITLE, REWRITE_KIND, uri,
                         std::move(edits)));
  }

  // Conversion needs a real selection. A bare cursor offers only transposing.
  if (!empty) {
    // The lines the selection touches, with the last one's line break; a selection ending at the
    // start of a line leaves that line out.
    Position first = params.range.start;
    // The positions are ordered apart from the bytes, since the line arithmetic below works on
    // line numbers.
    Position last = params.range.end;
    if (last.line < first.line || (last.line == first.line && last.character < first.character))
      std::swap(first, last);
    const std::size_t lines_begin = positions.byte_of(Position{first.line, 0});
    std::size_t lines_end = end;
    if (!(last.line > first.line && end == positions.byte_of(Position{last.line, 0}))) {
      // On the largest line number, last.line + 1 would wrap around to zero, so the end of the
      // text is used instead.
      lines_end = last.line == std::numeric_limits<std::uint32_t>::max()
                      ? text.size()
                      : positions.byte_of(Position{last.line + 1, 0});
    }
    const std::string_view lines = text.substr(lines_begin, lines_end - lines_begin);
    const std::string converted = chordpro::chord_sheet_to_chordpro(lines);
    // The action is offered only when conversion changes something, so text that is already
    // ChordPro gets no action.
    if (converted != lines) {
      out.push_back(action(CONVERT_TITLE, REWRITE_KIND, uri,
                           json::array{text_edit(positions, lines_begin, lines_end, converted)}));
    }
  }
  return out;
}

}  // namespace lsp
