#pragma once
// Content-Length framing: bytes in, message bodies out, and bodies back out as framed bytes.
// Knows nothing of JSON or of the protocol's methods; the connection decodes what this returns.
// Also holds the stream buffers over the process's file descriptors.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lsp {

/// A header block longer than this is rejected as malformed.
inline constexpr std::size_t MAX_HEADER_BYTES = 65536;
/// A body longer than this is skipped unread instead of being held in memory.
inline constexpr std::uint64_t MAX_BODY_BYTES = 268435456;

/// A message body. Its bytes live in a malloc'd block so that growing it while data arrives can
/// remap pages instead of copying them.
class Body {
 public:
  Body() = default;
  explicit Body(std::string_view text);
  Body(Body&& other) noexcept;
  Body& operator=(Body&& other) noexcept;
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;
  ~Body();

  [[nodiscard]] std::string_view view() const { return {data_ == nullptr ? "" : data_, size_}; }
  [[nodiscard]] std::size_t size() const { return size_; }
  /// Frees the bytes.
  void clear();

 private:
  friend class MessageReader;
  /// Makes room for `capacity` bytes in all; false when memory is refused.
  bool reserve(std::size_t capacity);
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// What one call of `MessageReader::read` found.
struct Frame {
  enum class Kind {
    Body,   ///< `body` holds one message body
    Error,  ///< `error` says why the message was rejected; reading can go on
    End,    ///< the input has ended
  };
  Kind kind = Kind::End;
  Body body;
  std::string error;
  /// Names of headers that were ignored, in order.
  std::vector<std::string> unsupported_headers;
};

/// Reads framed messages from a stream, one at a time. Memory grows only with the bytes that have
/// arrived: a huge Content-Length does not allocate ahead of the data.
class MessageReader {
 public:
  explicit MessageReader(std::istream& in) : in_(*in.rdbuf()) {}

  /// The next body, or the reason why the next header block or body was rejected. After a
  /// rejected header block the reader skips to the next "Content-Length" in the input.
  [[nodiscard]] Frame read();

  /// Hands a body back once it has been decoded; its memory holds the next body, so that a
  /// stream of large messages does not map fresh pages for every one.
  void recycle(Body body);

 private:
  // A header line's start and length in its block, without the line end.
  using HeaderLine = std::pair<std::size_t, std::size_t>;
  // The bytes of one header block as read, and what reading them found.
  struct HeaderBlock {
    std::string bytes;  // from the block's first byte on
    std::vector<HeaderLine> lines;
    std::optional<std::string> malformed;  // why reading stopped early
    bool ended = false;                    // the input ended inside the block
  };

  /// Discards what is left of a body over the limit; false when the input ends first.
  bool skip_oversized_body();
  /// Reads up to the empty line that ends a header block; false when the input ends first.
  bool read_header_block(HeaderBlock& block);
  /// Reads the rest of the line that starts at `line_start` in `block.bytes`; its length without
  /// the line end, or nullopt when the block is malformed.
  std::optional<std::size_t> read_header_line(HeaderBlock& block, std::size_t line_start);
  /// The body length that the headers give, or why they are rejected.
  static std::optional<std::string> interpret_header_block(const HeaderBlock& block,
                                                           std::uint64_t& length,
                                                           std::vector<std::string>& unsupported);
  /// Reads a body of `total` bytes into `frame`, or the reason it could not be read.
  void read_body(std::size_t total, Frame& frame);
  /// Arranges for reading to resume at the next "Content-Length" after a rejected block.
  void resynchronise(const std::string& rejected);
  /// Skips to the next "Content-Length" and reads it again from there; false when the input ends
  /// first.
  bool skip_to_content_length();
  int next_byte();
  std::size_t read_bytes(char* data, std::size_t count);
  std::streambuf& in_;
  std::string pushback_;  // bytes to read again before the stream, after a resynchronisation
  std::size_t pushback_pos_ = 0;
  bool resync_ = false;                // skip to the next "Content-Length" before reading
  std::uint64_t skip_body_bytes_ = 0;  // an oversized body still to be discarded
  Body spare_;                         // a decoded body's memory, for the next body
};

/// Writes framed messages to a stream: "Content-Length: N\r\n\r\n" and the body, then flushes.
class MessageWriter {
 public:
  explicit MessageWriter(std::ostream& out) : out_(out) {}

  /// Writes one whole message. Returns the reason when the stream fails.
  [[nodiscard]] std::optional<std::string> write(std::string_view body);

  /// Writes one message of `bytes` bytes whose body `write` hands over in pieces. Pieces that do
  /// not add up to `bytes` have broken the stream: that is reported as a failure.
  [[nodiscard]] std::optional<std::string> write_pieces(
      std::size_t bytes,
      const std::function<void(const std::function<void(std::string_view)>&)>& write);

 private:
  std::ostream& out_;
};

/// A buffered stream buffer reading a file descriptor. `interrupt()`, callable from any thread,
/// makes a pending and every later read end as if the input had ended.
class FdInputBuf final : public std::streambuf {
 public:
  explicit FdInputBuf(int fd);
  ~FdInputBuf() override;
  FdInputBuf(const FdInputBuf&) = delete;
  FdInputBuf& operator=(const FdInputBuf&) = delete;

  void interrupt();

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char* data, std::streamsize count) override;

 private:
  /// Reads at most `count` bytes into `data`; 0 at the end of input or after an interrupt.
  std::size_t read_some(char* data, std::size_t count);
  int fd_;
  int wake_[2] = {-1, -1};
  std::vector<char> buffer_;
};

/// A buffered stream buffer writing a file descriptor. Writes fail (and keep failing) once the
/// descriptor refuses them, for example when the reading end of a pipe has closed.
class FdOutputBuf final : public std::streambuf {
 public:
  explicit FdOutputBuf(int fd);

  /// The system's text for the first failed write, empty if none failed.
  [[nodiscard]] const std::string& failure() const { return failure_; }

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int sync() override;

 private:
  bool write_all(const char* data, std::size_t count);
  bool flush_buffer();
  int fd_;
  std::vector<char> buffer_;
  std::string failure_;
};

}  // namespace lsp
