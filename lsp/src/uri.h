#pragma once
// Document URIs as the store's keys. Two URIs name the same document exactly when their normalized
// texts are equal. Editors send URIs that a browser would accept but a strict parser would not
// (raw spaces, non-ASCII letters, "file://localhost/"), so those are percent-encoded first.

#include <string>
#include <string_view>
#include <variant>

namespace lsp {

struct Uri {
  std::string text;  ///< exactly as the editor sent it; used whenever the URI goes back out
  std::string key;   ///< the normalized form; used only to find the document

  /// Parses an absolute URI; the error text says why it is not one.
  [[nodiscard]] static std::variant<Uri, std::string> parse(std::string_view text);

  friend bool operator==(const Uri& a, const Uri& b) { return a.key == b.key; }
};

}  // namespace lsp
