// The connection's table of extended handlers: looked at only once a handler switches the
// extended features on, and then ahead of the main table.

#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

#include "lsp/tests/connection_harness.h"

namespace lsp {
namespace {

namespace json = boost::json;
using testing::notification;
using testing::request;

// Initialize switches the features on when its params hold "on"; the extended table answers
// definition and hover, and records a notification by answering the next request with it.
testing::Bind handlers(std::string& noticed) {
  return [&noticed](HandlerTable& table, Client client) {
    table.requests["initialize"] = [client](RawParams raw) -> Reply {
      if (raw && raw->is_object() && raw->as_object().contains("on"))
        client.switch_on_extended_features();
      return json::object{};
    };
    table.requests["textDocument/hover"] = [](RawParams) -> Reply {
      return json::value("standard hover");
    };
    table.extended.requests["textDocument/hover"] = [](RawParams) -> Reply {
      return json::value("extended hover");
    };
    table.extended.requests["textDocument/definition"] = [&noticed](RawParams) -> Reply {
      return json::value("definition after " + noticed);
    };
    table.extended.notifications["textDocument/didSave"] =
        [&noticed](RawParams) -> std::optional<RpcError> {
      noticed = "didSave";
      return std::nullopt;
    };
  };
}

std::vector<std::string> answers(bool on) {
  std::string noticed = "nothing";
  const json::value initialize =
      request(0, "initialize", on ? json::object{{"on", true}} : json::object{});
  const auto out =
      testing::serve_initialized(initialize,
                                 {request(1, "textDocument/hover", json::object{}),
                                  notification("textDocument/didSave", json::object{}),
                                  request(2, "textDocument/definition", json::object{}),
                                  request(3, "textDocument/rename", json::object{})},
                                 handlers(noticed));
  std::vector<std::string> texts;
  // By id: the reader answers "Method not found" itself, ahead of the worker's answers.
  for (int id = 1; id <= 3; ++id) {
    for (const auto& message : out) {
      if (message.at("id") == id) texts.push_back(json::serialize(message));
    }
  }
  return texts;
}

TEST(ExtendedTable, IgnoredUntilSwitchedOnThenAheadOfTheMainTable) {
  EXPECT_EQ(answers(false),
            (std::vector<std::string>{
                R"({"jsonrpc":"2.0","result":"standard hover","id":1})",
                R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found"},"id":2})",
                R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found"},"id":3})",
            }));
  EXPECT_EQ(answers(true),
            (std::vector<std::string>{
                R"({"jsonrpc":"2.0","result":"extended hover","id":1})",
                R"({"jsonrpc":"2.0","result":"definition after didSave","id":2})",
                R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found"},"id":3})",
            }));
}

}  // namespace
}  // namespace lsp
