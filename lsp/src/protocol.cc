/*
 * Translates the JSON of incoming protocol messages into the structures of protocol.h, and the
 * server's answers back into JSON. Each reader checks the params member by member with the
 * json_read helpers and fills `out`. On success it returns true; on failure it returns false with
 * `error` set to the text for the editor. Members it never looks up are ignored. The two didChange
 * readers share one template and differ only in how a single change object is read. The writers
 * build Boost.JSON objects and arrays straight from the fields.
 */
#include "lsp/src/protocol.h"

#include <limits>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "lsp/src/json_read.h"

namespace lsp {
namespace {

namespace json = boost::json;
using namespace json_read;

// initializationOptions.extendedFeatures; never an error, since the options belong to the editor.
bool read_extended_features(const json::object& params) {
  // Any malformed shape here, such as options that are not an object or a flag that is not a
  // boolean, just yields false rather than a parameter error.
  const json::value* options = optional(params, "initializationOptions");
  if (options == nullptr || !options->is_object()) return false;
  const json::value* flag = options->as_object().if_contains("extendedFeatures");
  return flag != nullptr && flag->is_bool() && flag->get_bool();
}

}  // namespace

// Only capabilities is required. general and positionEncodings may be absent, which succeeds with
// position_encodings left nullopt. Example:
// {"capabilities":{"general":{"positionEncodings":["utf-16","utf-8"]}}} yields both names in
// order, while ["utf-8",8] fails with the path of the whole array.
bool from_json(const json::value& json, InitializeParams& out, std::string& error) {
  const json::object* params = as_object(json, "", error);
  if (params == nullptr) return false;
  const json::object* capabilities = required_object(*params, "capabilities", error);
  if (capabilities == nullptr) return false;
  // Reset first so that a reused `out` never keeps encodings from an earlier message when this one
  // sends none or fails.
  out.position_encodings.reset();
  // Read before the early returns below, so the switch is recorded even when capabilities.general
  // is absent.
  out.extended_features = read_extended_features(*params);
  const json::value* general_value = optional(*capabilities, "general");
  if (general_value == nullptr) return true;
  const json::object* general = as_object(*general_value, "capabilities.general", error);
  if (general == nullptr) return false;
  const json::value* encodings_value = optional(*general, "positionEncodings");
  if (encodings_value == nullptr) return true;
  constexpr std::string_view PATH = "capabilities.general.positionEncodings";
  const json::array* encodings = encodings_value->if_array();
  if (encodings == nullptr) return type_error(*encodings_value, "an array", PATH, error);
  std::vector<std::string> names;
  for (const json::value& element : *encodings) {
    const json::string* name = element.if_string();
    if (name == nullptr) return type_error(element, "a string", PATH, error);
    names.emplace_back(name->data(), name->size());
  }
  // Assigned only after every element has proved to be a string, so a failure leaves the field
  // nullopt.
  out.position_encodings = std::move(names);
  return true;
}

bool from_json(const json::value& json, DidOpenTextDocumentParams& out, std::string& error) {
  const json::object* params = as_object(json, "", error);
  if (params == nullptr) return false;
  const json::object* item = required_object(*params, "textDocument", error);
  // The && chain stops at the first failure, so `error` describes the first missing or mistyped
  // member: the object first, then uri, then text.
  return item != nullptr && read_uri(*item, "textDocument", out.text_document.uri, error) &&
         read_string(*item, "text", "textDocument", out.text_document.text, error);
}

namespace {

// The document and the "contentChanges" array of a didChange, each change read by `read_change`
// from its object into a Change.
template <typename Params, typename ReadChange>
bool read_did_change(const json::value& json, Params& out, std::string& error,
                     ReadChange read_change) {
  const json::object* params = as_object(json, "", error);
  if (params == nullptr || !read_identifier(*params, out.text_document, error)) return false;
  const json::value* member = required(*params, "contentChanges", "", error);
  if (member == nullptr) return false;
  const json::array* changes = member->if_array();
  if (changes == nullptr) return type_error(*member, "an array", "contentChanges", error);
  // Cleared so a reused `out` does not append to old changes. The reserve uses the array length,
  // which is exact when every element reads.
  out.content_changes.clear();
  out.content_changes.reserve(changes->size());
  for (const json::value& element : *changes) {
    const json::object* change = as_object(element, "contentChanges", error);
    if (change == nullptr) return false;
    // The element type comes from the Params' own vector, so one body serves both full and ranged
    // changes.
    typename decltype(out.content_changes)::value_type event;
    // A failing change stops the reading; the callback has already set `error`.
    if (!read_change(*change, event)) return false;
    out.content_changes.push_back(std::move(event));
  }
  return true;
}

}  // namespace

bool from_json(const json::value& json, DidChangeTextDocumentParams& out, std::string& error) {
  return read_did_change(
      json, out, error,
      [&error](const json::object& change, TextDocumentContentChangeEvent& event) {
        // Only text is read. Any range the editor sends in this form is ignored, which matches
        // full synchronisation.
        return read_string(change, "text", "contentChanges", event.text, error);
      });
}

bool from_json(const json::value& json, IncrementalDidChangeParams& out, std::string& error) {
  return read_did_change(
      json, out, error, [&error](const json::object& change, RangedContentChange& event) {
        // A change without a range is a full replacement. With a range, the range is read in place
        // into a freshly emplaced value, and a malformed range fails the whole message.
        if (const json::value* range = optional(change, "range"); range != nullptr) {
          event.range.emplace();
          if (!read_range(*range, "contentChanges.range", *event.range, error)) return false;
        }
        return read_string(change, "text", "contentChanges", event.text, error);
      });
}

bool from_json(const json::value& json, DidCloseTextDocumentParams& out, std::string& error) {
  const json::object* params = as_object(json, "", error);
  return params != nullptr && read_identifier(*params, out.text_document, error);
}

bool from_json(const json::value& json, TextDocumentPositionParams& out, std::string& error) {
  const json::object* params = as_object(json, "", error);
  if (params == nullptr || !read_identifier(*params, out.text_document, error)) return false;
  const json::object* position = required_object(*params, "position", error);
  // Line is checked before character, and both must be inside the required position object.
  return position != nullptr && read_u32(*position, "line", "position", out.position.line, error) &&
         read_u32(*position, "character", "position", out.position.character, error);
}

bool from_json(const json::value& json, ReferenceParams& out, std::string& error) {
  const json::object* params = as_object(json, "", error);
  if (params == nullptr || !read_identifier(*params, out.text_document, error) ||
      !read_position(*params, "position", "", out.position, error)) {
    return false;
  }
  // Set before context is examined, so an absent context and an absent includeDeclaration both
  // leave it true.
  out.include_declaration = true;
  const json::value* context_value = optional(*params, "context");
  if (context_value == nullptr) return true;
  const json::object* context = as_object(*context_value, "context", error);
  if (context == nullptr) return false;
  const json::value* include = optional(*context, "includeDeclaration");
  if (include == nullptr) return true;
  if (!include->is_bool())
    return type_error(*include, "a boolean", "context.includeDeclaration", error);
  out.include_declaration = include->get_bool();
  return true;
}

bool from_json(const json::value& json, DocumentFormattingParams& out, std::string& error) {
  const json::object* params = as_object(json, "", error);
  if (params == nullptr || !read_identifier(*params, out.text_document, error)) return false;
  if (const json::value* options = optional(*params, "options"); options != nullptr) {
    // The options must be an object when present, even though none of their members is read.
    return as_object(*options, "options", error) != nullptr;
  }
  return true;
}

bool from_json(const json::value& json, CancelParams& out, std::string& error) {
  const json::object* params = as_object(json, "", error);
  if (params == nullptr) return false;
  const json::value* id = required(*params, "id", "", error);
  if (id == nullptr) return false;
  // Only int64 and string ids are accepted. The id is kept as the JSON value itself, so it keeps
  // the form the editor sent.
  if (!id->is_int64() && !id->is_string()) {
    return type_error(*id, "an integer or a string", "id", error);
  }
  out.id = *id;
  return true;
}

json::value to_json(const InitializeResult& result) {
  json::object capabilities;
  capabilities["positionEncoding"] = result.position_encoding;
  // 1 is full synchronisation. An extra capability of the same name, applied below, replaces it.
  capabilities["textDocumentSync"] = 1;
  // Completion is offered when the editor types an opening brace or bracket.
  capabilities["completionProvider"] = json::object{{"triggerCharacters", json::array{"{", "["}}};
  capabilities["hoverProvider"] = true;
  capabilities["documentFormattingProvider"] = true;
  // Applied after the standard entries, so an extra capability with a standard name overwrites it,
  // for example textDocumentSync 2.
  for (const auto& [name, value] : result.extra_capabilities) capabilities[name] = value;
  json::object answer{{"capabilities", std::move(capabilities)}};
  // serverInfo is left out entirely unless it is set.
  if (result.server_info) {
    answer["serverInfo"] =
        json::object{{"name", result.server_info->name}, {"version", result.server_info->version}};
  }
  return answer;
}

json::value to_json(const LogMessageParams& params) {
  // The enum values are the wire numbers 1 to 4.
  return json::object{{"type", static_cast<int>(params.type)}, {"message", params.message}};
}

json::value to_json(const Position& position) {
  return json::object{{"line", position.line}, {"character", position.character}};
}

json::value to_json(const Range& range) {
  return json::object{{"start", to_json(range.start)}, {"end", to_json(range.end)}};
}

json::value to_json(const Diagnostic& diagnostic) {
  return json::object{{"range", to_json(diagnostic.range)},
                      {"severity", diagnostic.severity},
                      {"source", diagnostic.source},
                      {"message", diagnostic.message}};
}

json::value to_json(const PublishDiagnosticsParams& params) {
  json::array diagnostics;
  diagnostics.reserve(params.diagnostics.size());
  for (const Diagnostic& diagnostic : params.diagnostics)
    diagnostics.push_back(to_json(diagnostic));
  return json::object{{"uri", params.uri}, {"diagnostics", std::move(diagnostics)}};
}

json::value to_json(const MarkupContent& content) {
  return json::object{{"kind", content.kind}, {"value", content.value}};
}

json::value to_json(const CompletionItems& items) {
  json::array out;
  out.reserve(items.items.size());
  for (const CompletionItem& item : items.items) {
    json::object object{{"label", item.label}, {"kind", item.kind}};
    // Unset optional fields are omitted rather than sent as null.
    if (item.detail) object["detail"] = *item.detail;
    if (item.documentation) object["documentation"] = to_json(*item.documentation);
    out.push_back(std::move(object));
  }
  return out;
}

json::value to_json(const Hover& hover) {
  return json::object{{"contents", to_json(hover.contents)}, {"range", to_json(hover.range)}};
}

json::value to_json(const TextEdits& edits) {
  json::array out;
  out.reserve(edits.edits.size());
  for (const TextEdit& edit : edits.edits) {
    out.push_back(json::object{{"range", to_json(edit.range)}, {"newText", edit.new_text}});
  }
  return out;
}

json::value to_json(const Location& location) {
  return json::object{{"uri", location.uri}, {"range", to_json(location.range)}};
}

json::value to_json(const Locations& locations) {
  json::array out;
  out.reserve(locations.locations.size());
  for (const Location& location : locations.locations) out.push_back(to_json(location));
  return out;
}

json::value to_json(const DocumentHighlights& highlights) {
  json::array out;
  out.reserve(highlights.ranges.size());
  for (const Range& range : highlights.ranges)
    out.push_back(json::object{{"range", to_json(range)}, {"kind", 1}});
  return out;
}

}  // namespace lsp
