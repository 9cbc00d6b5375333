// Document URIs as store keys.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lsp/src/uri.h"

namespace lsp {
namespace {

// Returns the parse error prefixed with "error: ", or the normalised key of a successful parse.
std::string key(std::string_view text) {
  auto parsed = Uri::parse(text);
  if (auto* error = std::get_if<std::string>(&parsed)) return "error: " + *error;
  // Only the key is normalised, so the check is on text.
  EXPECT_EQ(std::get<Uri>(parsed).text, text);  // the editor's text is kept as sent
  return std::get<Uri>(parsed).key;
}

TEST(Uri, NormalizesWhatEditorsSend) {
  // Per these cases, the key lowercases the scheme, drops a localhost host, trims surrounding
  // whitespace, resolves "." and "..", upper-cases escapes and encodes spaces and non-ASCII bytes,
  // and decodes escapes of unreserved characters and of ":". A lone "%" becomes "%25", and only
  // the first "#" starts a fragment.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"file:///home/a/song.cho", "file:///home/a/song.cho"},
      {"file:///home/a/my song.cho", "file:///home/a/my%20song.cho"},
      {"file:///home/a/my%20song.cho", "file:///home/a/my%20song.cho"},
      {"file:///caf\xc3\xa9.cho", "file:///caf%C3%A9.cho"},
      {"file:///caf%c3%a9.cho", "file:///caf%C3%A9.cho"},
      {"file://localhost/x.cho", "file:///x.cho"},
      {"FILE:///x.cho", "file:///x.cho"},
      {"file:///c%3A/songs/x.cho", "file:///c:/songs/x.cho"},
      {"file:///c:/songs/x.cho", "file:///c:/songs/x.cho"},
      {"file:///a/./b/../x.cho", "file:///a/x.cho"},
      {"file:///%7Euser/x.cho", "file:///~user/x.cho"},
      {"untitled:Untitled-1", "untitled:Untitled-1"},
      {"file:///a[1]{x}|^`.cho", "file:///a%5B1%5D%7Bx%7D%7C%5E%60.cho"},
      {"file:///50%.cho", "file:///50%25.cho"},
      {"file:///a#b#c", "file:///a#b%23c"},
      {"http://[::1]/x", "http://[::1]/x"},
      {"  file:///x.cho\n", "file:///x.cho"},
      {"not a uri", "error: invalid URI \"not a uri\": relative URL without a base"},
      {"", "error: invalid URI \"\": relative URL without a base"},
      {"/home/a/song.cho", "error: invalid URI \"/home/a/song.cho\": relative URL without a base"},
  };
  // Each failure names its input URI.
  for (const auto& [text, expected] : cases) EXPECT_EQ(key(text), expected) << text;
}

}  // namespace
}  // namespace lsp
