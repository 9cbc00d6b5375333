/*
 * Each reader looks a member up with if_contains, checks its kind, and on failure writes one
 * message into `error` and returns false or nullptr. Paths grow with join as the readers descend,
 * so a bad line under "range" is reported at "range.start.line". Composite readers chain smaller
 * ones with &&, so the first failing member sets the message and later members are not read,
 * though earlier outputs may already have been written.
 */
#include "lsp/src/json_read.h"

#include <limits>
#include <utility>
#include <variant>

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

namespace lsp::json_read {

namespace json = boost::json;

// Both integer kinds read as "an integer" and a double as "a number"; the final return covers any
// kind outside these cases.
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

// join("", "uri") is "uri"; join("textDocument", "uri") is "textDocument.uri".
std::string join(std::string_view path, std::string_view key) {
  return path.empty() ? std::string(key) : std::string(path) + "." + std::string(key);
}

// Always returns false so that callers can write `return type_error(...)`; for example "invalid
// type: null, expected a string at `textDocument.uri`".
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
  // A member present with a null value is returned here and fails later at the kind check.
  if (const json::value* member = object.if_contains(key)) return member;
  // A missing member is named by its key with the parent's path after it, e.g. "missing field
  // `uri` at `textDocument`", whereas type errors name the joined path.
  error = "missing field `" + std::string(key) + "`";
  if (!path.empty()) error += " at `" + std::string(path) + "`";
  return nullptr;
}

// A top-level member of the params that must be present and be an object.
const json::object* required_object(const json::object& params, std::string_view key,
                                    std::string& error) {
  // The empty path makes the key top-level, so a wrong kind is reported at just the key.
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
  // Copies by data and size, so embedded NUL bytes are kept.
  out.assign(text->data(), text->size());
  return true;
}

bool read_u32(const json::object& object, std::string_view key, std::string_view path,
              std::uint32_t& out, std::string& error) {
  const json::value* member = required(object, key, path, error);
  if (member == nullptr) return false;
  constexpr auto MAX = std::numeric_limits<std::uint32_t>::max();
  if (const std::int64_t* number = member->if_int64()) {
    // Accepts 0 to 4294967295; a negative or larger value falls through to the value error below.
    if (*number >= 0 && static_cast<std::uint64_t>(*number) <= MAX) {
      out = static_cast<std::uint32_t>(*number);
      return true;
    }
  } else if (const std::uint64_t* unsigned_number = member->if_uint64()) {
    // Parsed text gives int64 for every number that fits; a tree built in the process may hold
    // unsigned ones.
    if (*unsigned_number <= MAX) {
      out = static_cast<std::uint32_t>(*unsigned_number);
      return true;
    }
  } else {
    // A double such as 1.0 gets a type error ("a number"), not a value error.
    return type_error(*member, "an unsigned 32-bit integer", join(path, key), error);
  }
  // Reached only for an integer out of range; for -1 the message reads "invalid value: integer
  // `-1`, expected an unsigned 32-bit integer at `range.start.line`".
  error = "invalid value: integer `" + json::serialize(*member) +
          "`, expected an unsigned 32-bit integer at `" + join(path, key) + "`";
  return false;
}

bool read_uri(const json::object& object, std::string_view path, Uri& out, std::string& error) {
  std::string text;
  if (!read_string(object, "uri", path, text, error)) return false;
  auto parsed = Uri::parse(text);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    // The parser's message replaces `error` as it is, with no path added.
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
  // Computed once and used both for the object check and as the parent path of "line" and
  // "character".
  const std::string here = join(path, key);
  const json::object* position = as_object(*member, here, error);
  return position != nullptr && read_u32(*position, "line", here, out.line, error) &&
         read_u32(*position, "character", here, out.character, error);
}

// Takes the value itself, so the caller passes the member and the path that names it.
bool read_range(const json::value& value, std::string_view path, Range& out, std::string& error) {
  const json::object* range = as_object(value, path, error);
  return range != nullptr && read_position(*range, "start", path, out.start, error) &&
         read_position(*range, "end", path, out.end, error);
}

bool read_identifier(const json::object& params, TextDocumentIdentifier& out, std::string& error) {
  const json::object* document = required_object(params, "textDocument", error);
  return document != nullptr && read_uri(*document, "textDocument", out.uri, error);
}

}  // namespace lsp::json_read
