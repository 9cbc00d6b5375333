#include "lsp/src/protocol.h"

#include <limits>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

namespace lsp {
namespace {

namespace json = boost::json;

std::string kind_name(const json::value& value) {
  switch (value.kind()) {
    case json::kind::null: return "null";
    case json::kind::bool_: return "a boolean";
    case json::kind::int64:
    case json::kind::uint64: return "an integer";
    case json::kind::double_: return "a number";
    case json::kind::string: return "a string";
    case json::kind::array: return "an array";
    case json::kind::object: return "an object";
  }
  return "a value";
}

std::string join(std::string_view path, std::string_view key) {
  return path.empty() ? std::string(key) : std::string(path) + "." + std::string(key);
}

bool type_error(const json::value& value, std::string_view expected, std::string_view path,
                std::string& error) {
  error = "invalid type: " + kind_name(value) + ", expected " + std::string(expected);
  if (!path.empty()) error += " at `" + std::string(path) + "`";
  return false;
}

const json::object* as_object(const json::value& value, std::string_view path, std::string& error) {
  if (const json::object* object = value.if_object()) return object;
  type_error(value, "an object", path, error);
  return nullptr;
}

// A member that must be present (null counts as a value of the wrong type).
const json::value* required(const json::object& object, std::string_view key, std::string_view path,
                            std::string& error) {
  if (const json::value* member = object.if_contains(key)) return member;
  error = "missing field `" + std::string(key) + "`";
  if (!path.empty()) error += " at `" + std::string(path) + "`";
  return nullptr;
}

// A top-level member of the params that must be present and be an object.
const json::object* required_object(const json::object& params, std::string_view key,
                                    std::string& error) {
  const json::value* member = required(params, key, "", error);
  return member != nullptr ? as_object(*member, key, error) : nullptr;
}

// A member that may be absent; null counts as absent.
const json::value* optional(const json::object& object, std::string_view key) {
  const json::value* member = object.if_contains(key);
  return member != nullptr && !member->is_null() ? member : nullptr;
}

bool read_string(const json::object& object, std::string_view key, std::string_view path,
                 std::string& out, std::string& error) {
  const json::value* member = required(object, key, path, error);
  if (member == nullptr) return false;
  const json::string* text = member->if_string();
  if (text == nullptr) return type_error(*member, "a string", join(path, key), error);
  out.assign(text->data(), text->size());
  return true;
}

bool read_u32(const json::object& object, std::string_view key, std::string_view path,
              std::uint32_t& out, std::string& error) {
  const json::value* member = required(object, key, path, error);
  if (member == nullptr) return false;
  constexpr auto MAX = std::numeric_limits<std::uint32_t>::max();
  if (const std::int64_t* number = member->if_int64()) {
    if (*number >= 0 && static_cast<std::uint64_t>(*number) <= MAX) {
      out = static_cast<std::uint32_t>(*number);
      return true;
    }
  } else if (!member->is_uint64()) {
    return type_error(*member, "an unsigned 32-bit integer", join(path, key), error);
  }
  error = "invalid value: integer `" + json::serialize(*member) +
          "`, expected an unsigned 32-bit integer at `" + join(path, key) + "`";
  return false;
}

bool read_uri(const json::object& object, std::string_view path, Uri& out, std::string& error) {
  std::string text;
  if (!read_string(object, "uri", path, text, error)) return false;
  auto parsed = Uri::parse(text);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    error = std::move(*message);
    return false;
  }
  out = std::move(std::get<Uri>(parsed));
  return true;
}

bool read_position(const json::object& object, std::string_view key, std::string_view path,
                   Position& out, std::string& error) {
  const json::value* member = required(object, key, path, error);
  if (member == nullptr) return false;
  const std::string here = join(path, key);
  const json::object* position = as_object(*member, here, error);
  return position != nullptr && read_u32(*position, "line", here, out.line, error) &&
         read_u32(*position, "character", here, out.character, error);
}

bool read_range(const json::value& value, std::string_view path, Range& out, std::string& error) {
  const json::object* range = as_object(value, path, error);
  return range != nullptr && read_position(*range, "start", path, out.start, error) &&
         read_position(*range, "end", path, out.end, error);
}

// initializationOptions.extendedFeatures; never an error, since the options belong to the editor.
bool read_extended_features(const json::object& params) {
  const json::value* options = optional(params, "initializationOptions");
  if (options == nullptr || !options->is_object()) return false;
  const json::value* flag = options->as_object().if_contains("extendedFeatures");
  return flag != nullptr && flag->is_bool() && flag->get_bool();
}

bool read_identifier(const json::object& params, TextDocumentIdentifier& out, std::string& error) {
  const json::object* document = required_object(params, "textDocument", error);
  return document != nullptr && read_uri(*document, "textDocument", out.uri, error);
}

}  // namespace

bool from_json(const json::value& json, InitializeParams& out, std::string& error) {
  const json::object* params = as_object(json, "", error);
  if (params == nullptr) return false;
  const json::object* capabilities = required_object(*params, "capabilities", error);
  if (capabilities == nullptr) return false;
  out.position_encodings.reset();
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
  out.position_encodings = std::move(names);
  return true;
}


bool from_json(const json::value& json, DidOpenTextDocumentParams& out, std::string& error) {
  const json::object* params = as_object(json, "", error);
  if (params == nullptr) return false;
  const json::object* item = required_object(*params, "textDocument", error);
  return item != nullptr && read_uri(*item, "textDocument", out.text_document.uri, error) &&
         read_string(*item, "text", "textDocument", out.text_document.text, error);
}

namespace {

// The document and the "contentChanges" array of a didChange, each change read by `read_change`
// from its object into a Change.
template <typename Params, typename ReadChange>
bool read_did_change(const json::value& json, Params& out, std::string& error, ReadChange read_change) {
  const json::object* params = as_object(json, "", error);
  if (params == nullptr || !read_identifier(*params, out.text_document, error)) return false;
  const json::value* member = required(*params, "contentChanges", "", error);
  if (member == nullptr) return false;
  const json::array* changes = member->if_array();
  if (changes == nullptr) return type_error(*member, "an array", "contentChanges", error);
  out.content_changes.clear();
  out.content_changes.reserve(changes->size());
  for (const json::value& element : *changes) {
    const json::object* change = as_object(element, "contentChanges", error);
    if (change == nullptr) return false;
    typename decltype(out.content_changes)::value_type event;
    if (!read_change(*change, event)) return false;
    out.content_changes.push_back(std::move(event));
  }
  return true;
}

}  // namespace

bool from_json(const json::value& json, DidChangeTextDocumentParams& out, std::string& error) {
  return read_did_change(json, out, error, [&error](const json::object& change, TextDocumentContentChangeEvent& event) {
    return read_string(change, "text", "contentChanges", event.text, error);
  });
}

bool from_json(const json::value& json, IncrementalDidChangeParams& out, std::string& error) {
  return read_did_change(json, out, error, [&error](const json::object& change, RangedContentChange& event) {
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
  return position != nullptr &&
         read_u32(*position, "line", "position", out.position.line, error) &&
         read_u32(*position, "character", "position", out.position.character, error);
}

bool from_json(const json::value& json, ReferenceParams& out, std::string& error) {
  const json::object* params = as_object(json, "", error);
  if (params == nullptr || !read_identifier(*params, out.text_document, error) ||
      !read_position(*params, "position", "", out.position, error)) {
    return false;
  }
  out.include_declaration = true;
  const json::value* context_value = optional(*params, "context");
  if (context_value == nullptr) return true;
  const json::object* context = as_object(*context_value, "context", error);
  if (context == nullptr) return false;
  const json::value* include = optional(*context, "includeDeclaration");
  if (include == nullptr) return true;
  if (!include->is_bool()) return type_error(*include, "a boolean", "context.includeDeclaration", error);
  out.include_declaration = include->get_bool();
  return true;
}

bool from_json(const json::value& json, DocumentFormattingParams& out, std::string& error) {
  const json::object* params = as_object(json, "", error);
  if (params == nullptr || !read_identifier(*params, out.text_document, error)) return false;
  if (const json::value* options = optional(*params, "options"); options != nullptr) {
    return as_object(*options, "options", error) != nullptr;
  }
  return true;
}

bool from_json(const json::value& json, CancelParams& out, std::string& error) {
  const json::object* params = as_object(json, "", error);
  if (params == nullptr) return false;
  const json::value* id = required(*params, "id", "", error);
  if (id == nullptr) return false;
  if (!id->is_int64() && !id->is_string()) {
    return type_error(*id, "an integer or a string", "id", error);
  }
  out.id = *id;
  return true;
}

json::value to_json(const InitializeResult& result) {
  json::object capabilities;
  capabilities["positionEncoding"] = result.position_encoding;
  capabilities["textDocumentSync"] = 1;
  capabilities["completionProvider"] = json::object{{"triggerCharacters", json::array{"{", "["}}};
  capabilities["hoverProvider"] = true;
  capabilities["documentFormattingProvider"] = true;
  for (const auto& [name, value] : result.extra_capabilities) capabilities[name] = value;
  json::object answer{{"capabilities", std::move(capabilities)}};
  if (result.server_info) {
    answer["serverInfo"] = json::object{{"name", result.server_info->name}, {"version", result.server_info->version}};
  }
  return answer;
}

json::value to_json(const LogMessageParams& params) {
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
  for (const Diagnostic& diagnostic : params.diagnostics) diagnostics.push_back(to_json(diagnostic));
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
  for (const Range& range : highlights.ranges) out.push_back(json::object{{"range", to_json(range)}, {"kind", 1}});
  return out;
}

}  // namespace lsp
