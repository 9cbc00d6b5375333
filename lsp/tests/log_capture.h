#pragma once
// Captures the connection's log in memory for tests, at trace level, with the real line layout.

#include <memory>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

#include "lsp/src/log.h"

namespace lsp::testing {

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    text_.clear();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    text_.append(formatted.data(), formatted.size());
  }
  void flush_() override {}

 private:
  std::string text_;
};

/// The one capture of this test process; installed on first use.
inline CaptureSink& captured_log() {
  static std::shared_ptr<CaptureSink> sink = [] {
    auto created = std::make_shared<CaptureSink>();
    created->set_formatter(log::make_formatter(false));
    if (!log::install_with_sink(created, spdlog::level::trace))
      throw std::runtime_error("log installed");
    return created;
  }();
  return *sink;
}

}  // namespace lsp::testing
