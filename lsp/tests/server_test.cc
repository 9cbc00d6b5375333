// The server state behind a live connection: capabilities and the position encoding, the lifecycle
// handlers, the document store with its URI keys and its capacity, and parameter errors.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "lsp/src/server.h"
#include "lsp/tests/connection_harness.h"
#include "lsp/tests/log_capture.h"

namespace lsp {

// Each helper parses the URI and takes the `Uri` alternative with `std::get`, so a string that
// does not parse throws `std::bad_variant_access` rather than returning `nullopt`. The lookup then
// goes by the parsed `Uri`, which is why the tests below can read a document back under a
// differently spelled but equal URI.
struct BackendTestAccess {
  static std::optional<std::string> text(const Backend& backend, std::string_view uri) {
    return backend.copy_text(std::get<Uri>(Uri::parse(uri)));
  }
  // Gives the copy of line `n` of a stored document, or `nullopt` when no document is stored under
  // the URI; `CopiesOneLineOfAStoredDocument` shows where these lines break.
  static std::optional<std::string> line(const Backend& backend, std::string_view uri,
                                         std::uint32_t n) {
    return backend.copy_line(std::get<Uri>(Uri::parse(uri)), n);
  }
};

namespace {

namespace json = boost::json;
using ::testing::HasSubstr;
using testing::notification;
using testing::request;

// Always uses id 0, so any later request in the same run that reuses id 0 would share it. With an
// empty capabilities object, which is what `Served` sends by default, the server answers with
// UTF-16 positions.
json::value initialize_with(json::value capabilities) {
  return request(0, "initialize", json::object{{"capabilities", std::move(capabilities)}});
}

// The version is fixed at 1 and the language at "chordpro"; a second open of the same URI sends
// the same version again, which the store still accepts as a replacement.
json::value did_open(std::string_view uri, std::string_view text) {
  return notification("textDocument/didOpen",
                      json::object{{"textDocument", json::object{{"uri", uri},
                                                                 {"languageId", "chordpro"},
                                                                 {"version", 1},
                                                                 {"text", text}}}});
}

// The version is fixed at 2, and `changes` goes out as given, so a test can send an empty array or
// several whole-text changes in one notification.
json::value did_change(std::string_view uri, json::array changes) {
  return notification("textDocument/didChange",
                      json::object{{"textDocument", json::object{{"uri", uri}, {"version", 2}}},
                                   {"contentChanges", std::move(changes)}});
}

// The document identifier carries only the URI, with no version.
json::value did_close(std::string_view uri) {
  return notification("textDocument/didClose",
                      json::object{{"textDocument", json::object{{"uri", uri}}}});
}

json::value position_request(json::value id, std::string_view method, std::string_view uri) {
  return request(std::move(id), method,
                 json::object{{"textDocument", json::object{{"uri", uri}}},
                              {"position", json::object{{"line", 0}, {"character", 0}}}});
}

// A Backend served by a live connection: initialize once, then run messages to the end of input.
struct Served {
  // Kept in an `optional` because the `Backend` needs the connection's `Client`, which exists only
  // once the setup callback runs.
  std::optional<Backend> backend;
  std::string initialize_answer;
  std::vector<std::string> out;

  // The initialize answer is read before any other message is sent, so it is never mixed into
  // `out`. `join` then runs the connection to the end of its input, and the drain that follows
  // collects, in order, everything the server sent after that answer.
  explicit Served(const std::vector<json::value>& messages,
                  json::value initialize = initialize_with(json::object{})) {
    // The callback captures `this`, so the `Backend` it builds lands in this object's `backend`,
    // and its handlers are bound into the connection's table.
    testing::LiveConnection live([this](HandlerTable& table, Client client) {
      backend.emplace(client);
      backend->bind(table);
    });
    live.send(initialize);
    initialize_answer = json::serialize(*live.next());
    for (const auto& message : messages) live.send(message);
    live.join();
    // A zero timeout stops the drain as soon as the queue is empty; after `join` no further output
    // can arrive, so waiting would only slow the test.
    while (auto message = live.next(std::chrono::milliseconds(0)))
      out.push_back(json::serialize(*message));
  }
  // Requires that the callback has run, because it dereferences `backend`.
  std::optional<std::string> text(std::string_view uri) const {
    return BackendTestAccess::text(*backend, uri);
  }
};

// The capabilities are compared as an exact string, so a change in key order or in the
// serialiser's spacing fails this test as well. "textDocumentSync":1 means the editor always sends
// the whole text.
TEST(Backend, InitializeAnswersTheCapabilitiesExactly) {
  const Served served({});
  EXPECT_EQ(
      served.initialize_answer,
      R"({"jsonrpc":"2.0","result":{"capabilities":{"positionEncoding":"utf-16","textDocumentSync":1,)"
      R"("completionProvider":{"triggerCharacters":["{","["]},"hoverProvider":true,)"
      R"("documentFormattingProvider":true}},"id":0})");
  EXPECT_FALSE(served.backend->utf8_positions.load());
}

// Only the exact lower-case "utf-8" selects UTF-8, and it may stand anywhere in the list. Upper
// case, other encodings, an empty list, and a missing or null `general` all fall back to UTF-16.
TEST(Backend, InitializeChoosesUtf8WhereverTheEditorOffersIt) {
  struct Case {
    std::string capabilities;
    bool utf8;
  };
  const std::vector<Case> cases = {
      {R"({"general":{"positionEncodings":["utf-16","utf-8"]}})", true},
      {R"({"general":{"positionEncodings":["utf-8"]}})", true},
      {R"({"general":{"positionEncodings":["UTF-8"]}})", false},
      {R"({"general":{"positionEncodings":["utf-32"]}})", false},
      {R"({"general":{"positionEncodings":[]}})", false},
      {R"({"general":{}})", false},
      {R"({"general":null})", false},
      {R"({})", false},
  };
  // Each case builds its own `Served`, so the encoding chosen in one case cannot carry over into
  // the next.
  for (const Case& c : cases) {
    const Served served({}, initialize_with(json::parse(c.capabilities)));
    const std::string expected =
        c.utf8 ? R"("positionEncoding":"utf-8")" : R"("positionEncoding":"utf-16")";
    EXPECT_THAT(served.initialize_answer, HasSubstr(expected)) << c.capabilities;
    EXPECT_EQ(served.backend->utf8_positions.load(), c.utf8) << c.capabilities;
  }
}

// The `initialized` notification produces exactly one message: a `window/logMessage` of type 3,
// with no other output.
TEST(Backend, InitializedSaysSoToTheEditor) {
  const Served served({notification("initialized", json::object{})});
  EXPECT_EQ(
      served.out,
      (std::vector<std::string>{
          R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"type":3,"message":"strumwright-lsp initialized"}})"}));
}

// Trace: `a.cho` is opened twice, and the second text wins. `b.cho` is stored by a change alone,
// without an open. The empty change to `a.cho` only logs a warning (type 2) and publishes nothing.
// `c.cho` is opened and then closed, so it is gone. Closing a URI that was never opened still
// publishes empty diagnostics.
TEST(Backend, OpenChangeAndCloseMaintainTheStore) {
  const Served served({
      did_open("file:///a.cho", "{title: A}\n"),
      did_open("file:///a.cho", "{title: A2}\n"),  // a second open replaces the text
      did_change("file:///b.cho",
                 json::array{json::object{{"text", "first"}}, json::object{{"text", "second"}}}),
      did_change("file:///a.cho", json::array{}),
      did_open("file:///c.cho", "c"),
      did_close("file:///c.cho"),
      did_close("file:///never-opened.cho"),
  });
  EXPECT_EQ(served.text("file:///a.cho"), "{title: A2}\n");
  EXPECT_EQ(served.text("file:///b.cho"), "first");  // only the first change counts
  EXPECT_EQ(served.text("file:///c.cho"), std::nullopt);
  // Two documents remain, `a.cho` and `b.cho`; `c.cho` was removed by its close.
  EXPECT_EQ(served.backend->document_count(), 2u);
  // Every open and change publishes the diagnostics of the text it carried; close clears them.
  EXPECT_EQ(
      served.out,
      (std::vector<std::string>{
          R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///a.cho","diagnostics":[]}})",
          R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///a.cho","diagnostics":[]}})",
          R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///b.cho","diagnostics":[]}})",
          R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"type":2,"message":"didChange received with no content changes"}})",
          R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///c.cho","diagnostics":[]}})",
          R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///c.cho","diagnostics":[]}})",
          R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///never-opened.cho","diagnostics":[]}})",
      }));
}

// These URIs are treated as equal: a space and "%20"; the "localhost" host and an empty host;
// "FILE" and "file"; a raw é and "%c3%a9"; and "a/../b" and "b". Closing "song one" therefore
// removes the text that was changed through "song%20one".
TEST(Backend, UrisNameTheSameDocumentWhenTheirNormalizedFormsAgree) {
  const Served served({
      did_open("file:///song one.cho", "1"),
      did_change("file:///song%20one.cho", json::array{json::object{{"text", "2"}}}),
      did_open("file://localhost/x.cho", "x"),
      did_open("FILE:///x.cho", "x2"),
      did_open("file:///caf\xc3\xa9.cho", "c"),
      did_change("file:///caf%c3%a9.cho", json::array{json::object{{"text", "c2"}}}),
      did_open("file:///a/../b.cho", "b"),
      did_close("file:///song one.cho"),
  });
  // Three documents remain: `x.cho`, `café.cho` and `b.cho`. The song was closed, and the second
  // open of `x.cho` replaced the first.
  EXPECT_EQ(served.backend->document_count(), 3u);
  EXPECT_EQ(served.text("file:///x.cho"), "x2");
  // The stored text is found even under the upper-case escape "%C3%A9", which was never sent.
  EXPECT_EQ(served.text("file:///caf%C3%A9.cho"), "c2");
  EXPECT_EQ(served.text("file:///b.cho"), "b");
  EXPECT_EQ(served.text("file:///song%20one.cho"), std::nullopt);
  // Diagnostics go out under the URI exactly as the editor wrote it.
  EXPECT_EQ(
      served.out,
      (std::vector<std::string>{
          "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/"
          "publishDiagnostics\",\"params\":{\"uri\":\"file:///song one.cho\",\"diagnostics\":[]}}",
          "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/"
          "publishDiagnostics\",\"params\":{\"uri\":\"file:///"
          "song%20one.cho\",\"diagnostics\":[]}}",
          "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/"
          "publishDiagnostics\",\"params\":{\"uri\":\"file://localhost/"
          "x.cho\",\"diagnostics\":[]}}",
          "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/"
          "publishDiagnostics\",\"params\":{\"uri\":\"FILE:///x.cho\",\"diagnostics\":[]}}",
          "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/"
          "publishDiagnostics\",\"params\":{\"uri\":\"file:///"
          "caf\xc3\xa9.cho\",\"diagnostics\":[]}}",
          "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/"
          "publishDiagnostics\",\"params\":{\"uri\":\"file:///caf%c3%a9.cho\",\"diagnostics\":[]}}",
          "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/"
          "publishDiagnostics\",\"params\":{\"uri\":\"file:///a/../b.cho\",\"diagnostics\":[]}}",
          "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/"
          "publishDiagnostics\",\"params\":{\"uri\":\"file:///song one.cho\",\"diagnostics\":[]}}",
      }));
}

// Opens one document more than `MAX_DOCUMENTS`. The open that overflows the store must evict some
// other document, so the count stays at the limit and the text just opened remains readable.
TEST(Backend, AFullStoreEvictsAnotherDocumentNeverTheOneStored) {
  std::vector<json::value> messages;
  for (std::size_t i = 0; i <= MAX_DOCUMENTS; ++i) {
    messages.push_back(did_open("file:///" + std::to_string(i) + ".cho", std::to_string(i)));
  }
  const Served full(messages);
  EXPECT_EQ(full.backend->document_count(), MAX_DOCUMENTS);
  EXPECT_EQ(full.text("file:///256.cho"), "256");

  // Replacing a stored document in a full store evicts nothing.
  messages.pop_back();
  for (std::size_t i = 0; i < MAX_DOCUMENTS; ++i) {
    messages.push_back(did_change("file:///" + std::to_string(i) + ".cho",
                                  json::array{json::object{{"text", "new"}}}));
  }
  const Served replaced(messages);
  EXPECT_EQ(replaced.backend->document_count(), MAX_DOCUMENTS);
  // Every document must read "new". If a replacement had evicted a document, its text would now be
  // missing.
  for (std::size_t i = 0; i < MAX_DOCUMENTS; ++i) {
    EXPECT_EQ(replaced.text("file:///" + std::to_string(i) + ".cho"), "new") << i;
  }
}

// Only `a.cho` is stored, so every request for `b.cho` gets a null result, formatting included,
// rather than an error.
TEST(Backend, EditorHelpAnswersFromTheStoredTextAndNullForOtherDocuments) {
  const json::value formatting_a =
      request(3, "textDocument/formatting",
              json::object{{"textDocument", json::object{{"uri", "file:///a.cho"}}},
                           {"options", json::object{{"tabSize", 2}, {"insertSpaces", true}}}});
  // Copied from `formatting_a`, then given id 6 and the URI of the never-opened `b.cho`.
  json::value formatting_b = formatting_a;
  formatting_b.as_object()["id"] = 6;
  formatting_b.as_object()["params"].as_object()["textDocument"].as_object()["uri"] =
      "file:///b.cho";
  const Served served({
      did_open("file:///a.cho", "{t: A}\n[c]la"),
      position_request(1, "textDocument/completion", "file:///a.cho"),  // before the "{": nothing
      position_request(2, "textDocument/hover", "file:///a.cho"),       // on the "{": nothing
      formatting_a,
      position_request(4, "textDocument/completion", "file:///b.cho"),
      position_request(5, "textDocument/hover", "file:///b.cho"),
      formatting_b,
  });
  EXPECT_EQ(
      served.out,
      (std::vector<std::string>{
          R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///a.cho","diagnostics":[]}})",
          R"({"jsonrpc":"2.0","result":null,"id":1})",
          R"({"jsonrpc":"2.0","result":null,"id":2})",
          R"({"jsonrpc":"2.0","result":[{"range":{"start":{"line":0,"character":0},"end":{"line":1,"character":5}},"newText":"{title: A}\n[C]la\n"}],"id":3})",
          R"({"jsonrpc":"2.0","result":null,"id":4})",
          R"({"jsonrpc":"2.0","result":null,"id":5})",
          R"({"jsonrpc":"2.0","result":null,"id":6})",
      }));
}

// Formatting with trailing spaces is expected to change the text, so each case produces an edit
// whose end is checked. "a\rhéllo" breaks at the lone CR, and "héllo" is 5 UTF-16 units but 6
// bytes. The emoji is 2 units but 4 bytes. Text that ends in a line break ends at character 0 of
// the next line.
TEST(Backend, FormattingEditEndsAtTheEndOfTheStoredTextInTheNegotiatedUnits) {
  struct Case {
    std::string_view text;
    std::string_view utf16_end;
    std::string_view utf8_end;
  };
  const Case cases[] = {
      {"a", R"({"line":0,"character":1})", R"({"line":0,"character":1})"},
      {"x\r\ny", R"({"line":1,"character":1})", R"({"line":1,"character":1})"},
      {"a\rh\xC3\xA9llo", R"({"line":1,"character":5})", R"({"line":1,"character":6})"},
      {"[C]\n\xF0\x9F\x98\x80", R"({"line":1,"character":2})", R"({"line":1,"character":4})"},
      {"a  \n", R"({"line":1,"character":0})", R"({"line":1,"character":0})"},
  };
  // UTF-8 is negotiated by offering only "utf-8"; the other pass uses empty capabilities, which
  // give UTF-16.
  for (const bool utf8 : {false, true}) {
    for (const Case& c : cases) {
      const Served served(
          {did_open("file:///f.cho", c.text),
           request(
               1, "textDocument/formatting",
               json::object{{"textDocument", json::object{{"uri", "file:///f.cho"}}},
                            {"options", json::object{{"tabSize", 4}, {"insertSpaces", true}}}})},
          initialize_with(utf8 ? json::parse(R"({"general":{"positionEncodings":["utf-8"]}})")
                               : json::object{}));
      // `out[0]` is the diagnostics notification from the open, so the formatting answer is always
      // `out[1]`.
      ASSERT_EQ(served.out.size(), 2u) << c.text;
      const json::value answer = json::parse(served.out[1]);
      EXPECT_EQ(answer.at("result").at(0).at("range").at("end"),
                json::parse(utf8 ? c.utf8_end : c.utf16_end))
          << (utf8 ? "utf-8: " : "utf-16: ") << c.text;
    }
  }
}

TEST(Backend, CopiesOneLineOfAStoredDocument) {
  const Served served({did_open("file:///a.cho", "zero\r\none\rstill one\n\nfour")});
  const Backend& backend = *served.backend;
  EXPECT_EQ(BackendTestAccess::line(backend, "file:///a.cho", 0), "zero");
  EXPECT_EQ(BackendTestAccess::line(backend, "file:///a.cho", 1), "one\rstill one");
  EXPECT_EQ(BackendTestAccess::line(backend, "file:///a.cho", 2), "");
  EXPECT_EQ(BackendTestAccess::line(backend, "file:///a.cho", 3), "four");
  EXPECT_EQ(BackendTestAccess::line(backend, "file:///a.cho", 4), "");
  EXPECT_EQ(BackendTestAccess::line(backend, "file:///other.cho", 0), std::nullopt);
}

// Each malformed request is answered with error -32602 and a message that names the offending
// value and its path within the params.
TEST(Backend, RequestParametersOfTheWrongShapeAreInvalidParams) {
  struct Case {
    std::string method;
    std::optional<std::string> params;  // nullopt: no params member
    std::string message;
  };
  const std::vector<Case> cases = {
      {"textDocument/hover", std::nullopt, "Missing params field"},
      {"textDocument/hover", "[]", "invalid type: an array, expected an object"},
      {"textDocument/hover", R"({"position":{"line":0,"character":0}})",
       "missing field `textDocument`"},
      {"textDocument/hover", R"({"textDocument":{"uri":"file:///a"}})", "missing field `position`"},
      {"textDocument/hover", R"({"textDocument":{"uri":5},"position":{"line":0,"character":0}})",
       "invalid type: an integer, expected a string at `textDocument.uri`"},
      {"textDocument/hover",
       R"({"textDocument":{"uri":"file:///a"},"position":{"line":-1,"character":0}})",
       "invalid value: integer `-1`, expected an unsigned 32-bit integer at `position.line`"},
      {"textDocument/hover",
       R"({"textDocument":{"uri":"file:///a"},"position":{"line":0,"character":1.5}})",
       "invalid type: a number, expected an unsigned 32-bit integer at `position.character`"},
      {"textDocument/hover",
       R"({"textDocument":{"uri":"file:///a"},"position":{"line":4294967296,"character":0}})",
       "invalid value: integer `4294967296`, expected an unsigned 32-bit integer at "
       "`position.line`"},
      {"textDocument/completion",
       R"({"textDocument":{"uri":"not a uri"},"position":{"line":0,"character":0}})",
       "invalid URI \"not a uri\": relative URL without a base"},
      {"textDocument/completion", R"("x")", "invalid type: a string, expected an object"},
      {"textDocument/formatting", R"({"textDocument":{"uri":"file:///a"},"options":3})",
       "invalid type: an integer, expected an object at `options`"},
      {"textDocument/formatting", R"({"textDocument":"file:///a"})",
       "invalid type: a string, expected an object at `textDocument`"},
  };
  // Request ids are the case indices, so `out[i]` can be matched to case `i` as long as the
  // answers leave in the order the requests were sent.
  std::vector<json::value> messages;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // A `nullopt` params value leaves the params member out of the request entirely, which gives
    // the "Missing params field" case.
    messages.push_back(
        request(static_cast<std::int64_t>(i), c.method,
                c.params ? std::optional<json::value>(json::parse(*c.params)) : std::nullopt));
  }
  const Served served(messages);
  // Every bad request gets exactly one answer and nothing else is sent, so the count must equal
  // the number of cases.
  ASSERT_EQ(served.out.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json::value expected =
        json::object{{"jsonrpc", "2.0"},
                     {"error", json::object{{"code", -32602}, {"message", cases[i].message}}},
                     {"id", i}};
    EXPECT_EQ(served.out[i], json::serialize(expected))
        << cases[i].method << " " << cases[i].params.value_or("");
  }
  // Shutdown takes no parameters. (It also stops every pending request, so it goes alone.) The
  // second shutdown is refused by the reader while the first one's handler may still be running,
  // so the two answers can leave in either order.
  const Served shutdown({request(1, "shutdown", json::object{}), request(2, "shutdown")});
  EXPECT_THAT(
      shutdown.out,
      ::testing::UnorderedElementsAre(
          R"({"jsonrpc":"2.0","error":{"code":-32602,"message":"Unexpected params: {}"},"id":1})",
          R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request"},"id":2})"));
}

// After each rejected initialize the connection stays Uninitialized, and a valid initialize sent
// on the same connection then succeeds.
TEST(Backend, AFailedInitializeCanBeRepeated) {
  struct Case {
    std::string params;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {R"({})", "missing field `capabilities`"},
           {R"({"capabilities":[]})",
            "invalid type: an array, expected an object at `capabilities`"},
           {R"({"capabilities":{"general":{"positionEncodings":"utf-8"}}})",
            "invalid type: a string, expected an array at "
            "`capabilities.general.positionEncodings`"},
           {R"({"capabilities":{"general":{"positionEncodings":[8]}}})",
            "invalid type: an integer, expected a string at "
            "`capabilities.general.positionEncodings`"},
       }) {
    // The callback captures nothing, so the `Backend` is held in a static instead. `emplace`
    // replaces the previous loop iteration's `Backend` for each new connection.
    testing::LiveConnection live([](HandlerTable& table, Client client) {
      static std::optional<Backend> backend;
      backend.emplace(client);
      backend->bind(table);
    });
    live.send(request(1, "initialize", json::parse(c.params)));
    EXPECT_EQ(json::serialize(*live.next()),
              json::serialize(
                  json::object{{"jsonrpc", "2.0"},
                               {"error", json::object{{"code", -32602}, {"message", c.message}}},
                               {"id", 1}}));
    // A failed initialize must not advance the connection's state, or the retry below would be
    // refused.
    EXPECT_EQ(live.connection().state(), ConnectionState::Uninitialized);
    live.send(initialize_with(json::object{}));
    EXPECT_THAT(json::serialize(*live.next()), HasSubstr(R"("result":{"capabilities")"));
    EXPECT_EQ(live.connection().state(), ConnectionState::Initialized);
  }
}

// Notifications have no id to answer, so parameter errors go only to the log. Nothing is stored
// and nothing is sent.
TEST(Backend, NotificationParametersOfTheWrongShapeAreLoggedAndIgnored) {
  // Clearing the log first keeps the lines checked below from being met by output left over from
  // an earlier test.
  testing::captured_log().clear();
  const Served served({
      notification("textDocument/didOpen",
                   json::parse(R"({"textDocument":{"uri":"file:///a","text":5}})")),
      notification("textDocument/didOpen", std::nullopt),
      notification("textDocument/didChange",
                   json::parse(R"({"textDocument":{"uri":"file:///a"},"contentChanges":{}})")),
      notification(
          "textDocument/didChange",
          json::parse(R"({"textDocument":{"uri":"file:///a"},"contentChanges":[{"range":1}]})")),
      notification("textDocument/didClose", json::parse(R"({"textDocument":{"uri":"::"}})")),
      notification("$/cancelRequest", json::parse(R"({"id":1.5})")),
  });
  // None of the opens had valid parameters, so none of them stored a document.
  EXPECT_EQ(served.backend->document_count(), 0u);
  EXPECT_TRUE(served.out.empty());
  const std::string log = testing::captured_log().text();
  // The didClose line is checked only up to the parser's prefix, leaving the rest of the
  // invalid-URI message unpinned. A cancel id must be an integer or a string, so 1.5 is refused.
  for (const std::string_view line : {
           "ERROR strumwright_lsp::connection: invalid parameters for textDocument/didOpen "
           "notification: invalid type: an integer, expected a string at `textDocument.text`\n",
           "ERROR strumwright_lsp::connection: invalid parameters for textDocument/didOpen "
           "notification: Missing params field\n",
           "ERROR strumwright_lsp::connection: invalid parameters for textDocument/didChange "
           "notification: invalid type: an object, expected an array at `contentChanges`\n",
           "ERROR strumwright_lsp::connection: invalid parameters for textDocument/didChange "
           "notification: missing field `text` at `contentChanges`\n",
           "ERROR strumwright_lsp::connection: invalid parameters for textDocument/didClose "
           "notification: invalid URI \"::\": ",
           "ERROR strumwright_lsp::connection: invalid parameters for $/cancelRequest "
           "notification: invalid type: a number, expected an integer or a string at `id`\n",
       }) {
    EXPECT_THAT(log, HasSubstr(std::string(line)));
  }
}

}  // namespace
}  // namespace lsp
