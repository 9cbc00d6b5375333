#pragma once
// Reading protocol parameters out of a JSON tree, member by member with `if_contains` (the struct
// mapping of the JSON library refuses the extra members every editor sends). Each reader returns
// false (or nullptr) with a message in `error` naming the member by its path ("textDocument.uri",
// "range.start.line"), as the answer to a request with bad parameters shows it.

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "lsp/src/protocol.h"
#include "lsp/src/uri.h"

namespace lsp::json_read {

/// "an object", "a string", ...: the kind of a value as messages name it.
[[nodiscard]] std::string kind_name(const boost::json::value& value);
/// `key` under `path` ("a.b" + "c" is "a.b.c"; an empty path gives `key`).
[[nodiscard]] std::string join(std::string_view path, std::string_view key);
/// Sets the type error for `value` at `path` and returns false.
bool type_error(const boost::json::value& value, std::string_view expected, std::string_view path,
                std::string& error);
[[nodiscard]] const boost::json::object* as_object(const boost::json::value& value,
                                                   std::string_view path, std::string& error);
/// A member that must be present (null counts as a value of the wrong type).
[[nodiscard]] const boost::json::value* required(const boost::json::object& object,
                                                 std::string_view key, std::string_view path,
                                                 std::string& error);
/// A top-level member of the params that must be present and be an object.
[[nodiscard]] const boost::json::object* required_object(const boost::json::object& params,
                                                         std::string_view key, std::string& error);
/// A member that may be absent; null counts as absent.
[[nodiscard]] const boost::json::value* optional(const boost::json::object& object,
                                                 std::string_view key);
bool read_string(const boost::json::object& object, std::string_view key, std::string_view path,
                 std::string& out, std::string& error);
bool read_u32(const boost::json::object& object, std::string_view key, std::string_view path,
              std::uint32_t& out, std::string& error);
/// The "uri" member of `object` (at `path`), parsed.
bool read_uri(const boost::json::object& object, std::string_view path, Uri& out,
              std::string& error);
bool read_position(const boost::json::object& object, std::string_view key, std::string_view path,
                   Position& out, std::string& error);
bool read_range(const boost::json::value& value, std::string_view path, Range& out,
                std::string& error);
/// The params' "textDocument" with its "uri".
bool read_identifier(const boost::json::object& params, TextDocumentIdentifier& out,
                     std::string& error);

}  // namespace lsp::json_read
