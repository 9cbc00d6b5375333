/*
 * Reads and writes the protocol's framed messages: a block of header lines, an empty line, then
 * exactly Content-Length body bytes. MessageReader takes bytes from a pushback string first and
 * the stream buffer after, so that bytes already consumed can be replayed when it resynchronises
 * after a malformed header block; an oversized body is skipped at the start of the next read.
 * Bodies live in malloc-backed Body buffers, and recycle hands one back for reuse. MessageWriter
 * frames outgoing text, and FdInputBuf and FdOutputBuf are stream buffers over raw descriptors,
 * the input one wakeable from another thread through a pipe.
 */
#include "lsp/src/transport.h"

#include <poll.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace lsp {
namespace {

// Header names are compared exactly, so "content-length" in another case is not this header and
// lands among the unsupported names.
constexpr std::string_view CONTENT_LENGTH = "Content-Length";
constexpr std::string_view CONTENT_TYPE = "Content-Type";
// The 33rd header line makes the block malformed, since the count is checked after each line is
// added.
constexpr std::size_t MAX_HEADERS = 32;
// First allocation for a body; after that each read asks for as many bytes as have already
// arrived, so a 1,000,000-byte body is read in chunks of 65536, 65536, 131072, 262144 and 475712.
constexpr std::size_t MIN_BODY_CHUNK = 65536;

// The token characters of HTTP field names: letters, digits and the listed punctuation.
bool is_token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Tab, space, visible ASCII and every byte from 0x80 up pass; CR, LF, DEL and the other control
// bytes do not.
bool is_value_char(unsigned char c) { return c == '\t' || c == ' ' || (c >= 0x21 && c != 0x7f); }

// Only spaces and tabs are optional whitespace around a header value.
std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Wider than trim_ows: content-type parameters may also be padded with line-break and form-feed
// characters.
std::string_view trim_whitespace(std::string_view text) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// A decimal byte count: digits only, no sign.
std::optional<std::string> parse_length(std::string_view text, std::uint64_t& out) {
  // Checking the digits first rejects a sign or padding that from_chars would otherwise accept, so
  // on all-digit input from_chars can only fail by overflow, as for "18446744073709551616".
  if (text.empty()) return "cannot parse integer from empty string";
  for (char c : text) {
    if (c < '0' || c > '9') return "invalid digit found in string";
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec == std::errc::result_out_of_range) return "number too large to fit in target type";
  if (ec != std::errc() || end != text.data() + text.size()) return "invalid digit found in string";
  return std::nullopt;
}

// The part before the first ";" is the media type and is not examined; the first parameter that
// starts with "charset=" decides.
bool accepted_content_type(std::string_view value) {
  // Trace "application/vscode-jsonrpc; charset=utf-8": the text after the first ";" is cut to the
  // next ";" (none), trimmed to "charset=utf-8", and accepted; a value with no charset parameter
  // returns false.
  std::size_t semicolon = value.find(';');
  while (semicolon != std::string_view::npos) {
    value.remove_prefix(semicolon + 1);
    semicolon = value.find(';');
    const std::string_view part = trim_whitespace(value.substr(0, semicolon));
    constexpr std::string_view CHARSET = "charset=";
    if (part.substr(0, CHARSET.size()) == CHARSET) {
      const std::string_view charset = part.substr(CHARSET.size());
      return charset == "utf-8" || charset == "utf8";
    }
  }
  return false;
}

// Both views point into the HeaderBlock's bytes and are valid only while that block lives.
struct Header {
  std::string_view name;
  std::string_view value;
};

// Splits each header line at its first colon; the reason when a name or a value is malformed.
std::optional<std::string> split_header_lines(
    std::string_view block, const std::vector<std::pair<std::size_t, std::size_t>>& lines,
    std::vector<Header>& headers) {
  // Each entry is a start and a length within the block, the length already excluding the line's
  // "\r\n".
  for (const auto& [start, length] : lines) {
    const std::string_view line = block.substr(start, length);
    const std::size_t colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    // A line without a colon takes the whole line as its name, so it fails here too; a lone "\r"
    // left inside the line picks the new-line reason.
    if (colon == std::string_view::npos || name.empty() ||
        !std::all_of(name.begin(), name.end(),
                     [](char ch) { return is_token_char(static_cast<unsigned char>(ch)); })) {
      return name.find('\r') != std::string_view::npos ? "invalid new line" : "invalid header name";
    }
    const std::string_view value = trim_ows(line.substr(colon + 1));
    if (!std::all_of(value.begin(), value.end(),
                     [](char ch) { return is_value_char(static_cast<unsigned char>(ch)); })) {
      return value.find('\r') != std::string_view::npos ? "invalid new line"
                                                        : "invalid header value";
    }
    // Duplicate names are kept in order; interpret_headers then lets a later Content-Length
    // overwrite an earlier one, each having to parse.
    headers.push_back({name, value});
  }
  return std::nullopt;
}

// Reads the body length from the headers and checks the content type; other names go to
// `unsupported` in order. The problem, if any, as the log shows it.
std::optional<std::string> interpret_headers(const std::vector<Header>& headers,
                                             std::uint64_t& length,
                                             std::vector<std::string>& unsupported) {
  bool has_length = false;
  for (const Header& header : headers) {
    if (header.name == CONTENT_LENGTH) {
      if (auto reason = parse_length(header.value, length)) {
        return "unable to parse content length: " + *reason;
      }
      has_length = true;
    } else if (header.name == CONTENT_TYPE) {
      if (!accepted_content_type(header.value)) return "unable to parse content type";
    } else {
      // Copied to strings because the views die with the header block.
      unsupported.emplace_back(header.name);
    }
  }
  if (!has_length) return "missing required `Content-Length` header";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> MessageReader::interpret_header_block(
    const HeaderBlock& block, std::uint64_t& length, std::vector<std::string>& unsupported) {
  // Block-level problems found while reading (end of input, too many lines, too many bytes) win
  // over problems inside the lines.
  if (block.malformed) return "failed to parse headers: " + *block.malformed;
  std::vector<Header> headers;
  if (auto malformed = split_header_lines(block.bytes, block.lines, headers)) {
    return "failed to parse headers: " + *malformed;
  }
  return interpret_headers(headers, length, unsupported);
}

Body::Body(std::string_view text) {
  // If the allocation fails the body stays empty rather than throwing.
  if (!text.empty() && reserve(text.size())) {
    std::memcpy(data_, text.data(), text.size());
    size_ = text.size();
  }
}

// The moved-from body is left empty, so its destructor frees nothing.
Body::Body(Body&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Body& Body::operator=(Body&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

Body::~Body() { clear(); }

void Body::clear() {
  std::free(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

// Never shrinks; on a failed realloc the old block and its contents stay as they were.
bool Body::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return true;
  // Large blocks are mapped pages: realloc moves them by remapping, without copying.
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) return false;
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  return true;
}

// Returns -1 at end of input. Pushback that has been fully read is cleared before the stream is
// touched, so it never grows across messages.
int MessageReader::next_byte() {
  if (pushback_pos_ < pushback_.size()) {
    return static_cast<unsigned char>(pushback_[pushback_pos_++]);
  }
  if (!pushback_.empty()) {
    pushback_.clear();
    pushback_pos_ = 0;
  }
  const auto c = in_.sbumpc();
  return c == std::streambuf::traits_type::eof() ? -1 : static_cast<int>(c);
}

// Discards bytes up to and including the literal "Content-Length", then puts the literal back
// ahead of any unread pushback so the header reader sees a whole header line.
bool MessageReader::skip_to_content_length() {
  std::size_t matched = 0;
  while (matched < CONTENT_LENGTH.size()) {
    const int c = next_byte();
    if (c < 0) return false;
    if (static_cast<char>(c) == CONTENT_LENGTH[matched]) {
      ++matched;
    } else {
      // "Content-Length" has no proper prefix that is also its suffix, so a mismatch can only
      // restart the match at this byte.
      matched = static_cast<char>(c) == CONTENT_LENGTH[0] ? 1 : 0;
    }
  }
  std::string rest(CONTENT_LENGTH);
  if (pushback_pos_ < pushback_.size()) rest.append(pushback_, pushback_pos_, std::string::npos);
  pushback_ = std::move(rest);
  pushback_pos_ = 0;
  return true;
}

Frame MessageReader::read() {
  Frame frame;
  // A body rejected by the previous read is skipped first, then the stream is resynchronised if
  // that was requested, and only then is a new header block read.
  if (!skip_oversized_body()) return frame;  // End
  if (resync_) {
    resync_ = false;
    if (!skip_to_content_length()) return frame;  // End
  }
  HeaderBlock block;
  if (!read_header_block(block)) return frame;  // End

  std::uint64_t length = 0;
  if (auto problem = interpret_header_block(block, length, frame.unsupported_headers)) {
    frame.kind = Frame::Kind::Error;
    frame.error = std::move(*problem);
    // After end of input there is nothing to resynchronise to: the next read finds the stream
    // empty and returns End.
    if (!block.ended) resynchronise(block.bytes);
    return frame;
  }
  // Checked before any allocation; the body is discarded on the next call, not in this one.
  if (length > MAX_BODY_BYTES) {
    frame.kind = Frame::Kind::Error;
    frame.error = "message body of " + std::to_string(length) + " bytes exceeds the limit of " +
                  std::to_string(MAX_BODY_BYTES) + " bytes";
    skip_body_bytes_ = length;
    return frame;
  }
  read_body(static_cast<std::size_t>(length), frame);
  return frame;
}

// Discards in 64 KiB pieces; a short read means the input ended mid-body, so the counter is reset
// and the reader reports End.
bool MessageReader::skip_oversized_body() {
  char scratch[65536];
  while (skip_body_bytes_ > 0) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(skip_body_bytes_, sizeof scratch));
    const std::size_t got = read_bytes(scratch, want);
    skip_body_bytes_ -= got;
    if (got < want) {
      skip_body_bytes_ = 0;
      return false;
    }
  }
  return true;
}

bool MessageReader::read_header_block(HeaderBlock& block) {
  // Blank lines between messages are not a header block.
  int c = next_byte();
  while (c == '\r' || c == '\n') c = next_byte();
  if (c < 0) return false;
  block.bytes.push_back(static_cast<char>(c));
  std::size_t line_start = 0;
  while (true) {
    const std::optional<std::size_t> length = read_header_line(block, line_start);
    // An empty line that ends the block returns with `malformed` unset; a failing line returns
    // with it set.
    if (!length || *length == 0) return true;  // malformed, or the empty line that ends the block
    block.lines.emplace_back(line_start, *length);
    line_start = block.bytes.size();
    if (block.lines.size() > MAX_HEADERS) {
      block.malformed = "too many headers";
      return true;
    }
    if (block.bytes.size() > MAX_HEADER_BYTES) {
      block.malformed = "header block too large";
      return true;
    }
  }
}

// Returns the line's length without "\n" or a "\r" right before it: "Content-Length: 5\r\n" gives
// 17, and the terminating "\r\n" or lone "\n" gives 0.
std::optional<std::size_t> MessageReader::read_header_line(HeaderBlock& block,
                                                           std::size_t line_start) {
  while (true) {
    const int c = next_byte();
    if (c < 0) {
      block.malformed = "unexpected end of input";
      block.ended = true;
      return std::nullopt;
    }
    block.bytes.push_back(static_cast<char>(c));
    if (c == '\n') {
      std::size_t length = block.bytes.size() - 1 - line_start;
      if (length > 0 && block.bytes[block.bytes.size() - 2] == '\r') --length;
      return length;
    }
    // Also checked inside a line, so a line with no line feed cannot grow past the limit.
    if (block.bytes.size() > MAX_HEADER_BYTES) {
      block.malformed = "header block too large";
      return std::nullopt;
    }
  }
}

void MessageReader::resynchronise(const std::string& rejected) {
  // Resume at the next "Content-Length" after the start of the rejected block: it may sit inside
  // the block itself when a stray line came first.
  const std::size_t found = rejected.find(CONTENT_LENGTH, 1);
  if (found == std::string::npos) {
    resync_ = true;
    return;
  }
  // The rejected bytes from the match on are replayed before whatever pushback was still unread,
  // keeping the original byte order.
  std::string rest = rejected.substr(found);
  rest.append(pushback_, pushback_pos_, std::string::npos);
  pushback_ = std::move(rest);
  pushback_pos_ = 0;
}

void MessageReader::read_body(std::size_t total, Frame& frame) {
  // Grow the body with the data as it arrives, never ahead of it by more than what has come.
  Body body = std::move(spare_);
  body.size_ = 0;
  while (body.size_ < total) {
    const std::size_t want = std::min(total - body.size_, std::max(MIN_BODY_CHUNK, body.size_));
    if (!body.reserve(body.size_ + want)) {
      frame.kind = Frame::Kind::Error;
      frame.error = "out of memory for a message body of " + std::to_string(total) + " bytes";
      // The unread remainder is discarded by the next read, so the stream stays in step.
      skip_body_bytes_ = total - body.size_;
      return;
    }
    const std::size_t got = read_bytes(body.data_ + body.size_, want);
    body.size_ += got;
    // A short read means the input has ended, so no skip is set: nothing is left to discard.
    if (got < want) {
      frame.kind = Frame::Kind::Error;
      frame.error = "unexpected end of input: received " + std::to_string(body.size_) + " of " +
                    std::to_string(total) + " body bytes";
      return;
    }
  }
  frame.kind = Frame::Kind::Body;
  frame.body = std::move(body);
}

// Keeps whichever buffer is larger; the other is freed when `body` goes out of scope.
void MessageReader::recycle(Body body) {
  if (body.capacity_ > spare_.capacity_) spare_ = std::move(body);
}

// Returns fewer than `count` bytes only when the stream buffer gives no more.
std::size_t MessageReader::read_bytes(char* data, std::size_t count) {
  std::size_t done = 0;
  if (pushback_pos_ < pushback_.size()) {
    done = std::min(count, pushback_.size() - pushback_pos_);
    std::memcpy(data, pushback_.data() + pushback_pos_, done);
    pushback_pos_ += done;
  }
  if (done < count) {
    done += static_cast<std::size_t>(
        in_.sgetn(data + done, static_cast<std::streamsize>(count - done)));
  }
  return done;
}

std::optional<std::string> MessageWriter::write(std::string_view body) {
  return write_pieces(body.size(),
                      [body](const std::function<void(std::string_view)>& piece) { piece(body); });
}

// The header announces `bytes` before any piece is written, so a mismatch can only be reported
// after the message has gone out. A stream already failed on entry writes nothing, and the reason
// then comes from an FdOutputBuf if that is the stream's buffer.
std::optional<std::string> MessageWriter::write_pieces(
    std::size_t bytes,
    const std::function<void(const std::function<void(std::string_view)>&)>& write) {
  std::size_t written = 0;
  if (out_) {
    char header[64];
    const int header_length =
        std::snprintf(header, sizeof header, "Content-Length: %zu\r\n\r\n", bytes);
    out_.write(header, header_length);
    write([&](std::string_view piece) {
      written += piece.size();
      out_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    });
    out_.flush();
  }
  if (out_ && written != bytes) {
    return "message body of " + std::to_string(written) + " bytes sent after a header announcing " +
           std::to_string(bytes);
  }
  if (out_) return std::nullopt;
  if (const auto* fd_buf = dynamic_cast<const FdOutputBuf*>(out_.rdbuf());
      fd_buf != nullptr && !fd_buf->failure().empty()) {
    return fd_buf->failure();
  }
  return std::string("output stream failed");
}

// If the pipe cannot be made, both ends are -1: interrupt does nothing and reads poll only the
// descriptor. The empty get area makes the first read call underflow.
FdInputBuf::FdInputBuf(int fd) : fd_(fd), buffer_(65536) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    wake_[0] = wake_[1] = -1;
  }
  setg(buffer_.data(), buffer_.data(), buffer_.data());
}

FdInputBuf::~FdInputBuf() {
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
}

// The wake byte is never read, so every later read_some returns 0 and the stream reports end of
// input from then on.
void FdInputBuf::interrupt() {
  if (wake_[1] < 0) return;
  const char byte = 1;
  while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

std::size_t FdInputBuf::read_some(char* data, std::size_t count) {
  while (true) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int ready = ::poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    // The wake end is checked before the data end, so an interrupt wins even when data is ready.
    if (fds[1].revents != 0) return 0;  // interrupted; the wake byte stays, so this repeats
    if (fds[0].revents == 0) continue;
    const ssize_t got = ::read(fd_, data, count);
    if (got > 0) return static_cast<std::size_t>(got);
    // Zero bytes means the peer closed; read errors other than EINTR and EAGAIN also end in 0,
    // which callers see as end of input.
    if (got == 0) return 0;
    if (errno == EINTR || errno == EAGAIN) continue;
    return 0;
  }
}

FdInputBuf::int_type FdInputBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::size_t got = read_some(buffer_.data(), buffer_.size());
  if (got == 0) return traits_type::eof();
  setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
  return traits_type::to_int_type(*gptr());
}

// Buffered bytes are handed out first. With the buffer empty, a remainder of at least 65536 bytes
// is read straight into the caller's memory, possibly in several partial reads; a smaller one
// refills the buffer. The int cast is safe since `take` is at most the buffer size.
std::streamsize FdInputBuf::xsgetn(char* data, std::streamsize count) {
  std::streamsize done = 0;
  while (done < count) {
    const std::streamsize buffered = egptr() - gptr();
    if (buffered > 0) {
      const std::streamsize take = std::min(buffered, count - done);
      std::memcpy(data + done, gptr(), static_cast<std::size_t>(take));
      gbump(static_cast<int>(take));
      done += take;
      continue;
    }
    const auto remaining = static_cast<std::size_t>(count - done);
    if (remaining >= buffer_.size()) {
      // Large reads go straight into the caller's memory.
      const std::size_t got = read_some(data + done, remaining);
      if (got == 0) break;
      done += static_cast<std::streamsize>(got);
    } else if (traits_type::eq_int_type(underflow(), traits_type::eof())) {
      break;
    }
  }
  return done;
}

// No put area is set, so single characters go through overflow and blocks through xsputn, both
// into `buffer_`.
FdOutputBuf::FdOutputBuf(int fd) : fd_(fd) { buffer_.reserve(65536); }

bool FdOutputBuf::write_all(const char* data, std::size_t count) {
  // The first write error is kept in `failure_`, and every later write fails at once.
  if (!failure_.empty()) return false;
  while (count > 0) {
    const ssize_t written = ::write(fd_, data, count);
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      failure_ = std::strerror(errno);
      return false;
    }
    data += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

bool FdOutputBuf::flush_buffer() {
  const bool ok = write_all(buffer_.data(), buffer_.size());
  // The buffer is emptied even when the write failed, so those bytes are dropped.
  buffer_.clear();
  return ok;
}

FdOutputBuf::int_type FdOutputBuf::overflow(int_type ch) {
  // An end-of-file argument is a flush request; it returns 0 on success.
  if (traits_type::eq_int_type(ch, traits_type::eof())) return flush_buffer() ? 0 : ch;
  if (!failure_.empty()) return traits_type::eof();
  buffer_.push_back(traits_type::to_char_type(ch));
  if (buffer_.size() >= buffer_.capacity() && !flush_buffer()) return traits_type::eof();
  return ch;
}

std::streamsize FdOutputBuf::xsputn(const char* data, std::streamsize count) {
  if (!failure_.empty()) return 0;
  const auto size = static_cast<std::size_t>(count);
  // Trace with 60000 bytes buffered and 10000 more: they do not fit, so the 60000 are written, and
  // the 10000, smaller than the capacity, are buffered; a block of 65536 or more would be written
  // directly.
  if (buffer_.size() + size <= buffer_.capacity()) {
    buffer_.insert(buffer_.end(), data, data + size);
    return count;
  }
  if (!flush_buffer()) return 0;
  if (size >= buffer_.capacity()) return write_all(data, size) ? count : 0;
  buffer_.insert(buffer_.end(), data, data + size);
  return count;
}

// Reached through the writer's flush at the end of each message.
int FdOutputBuf::sync() { return flush_buffer() ? 0 : -1; }

}  // namespace lsp
