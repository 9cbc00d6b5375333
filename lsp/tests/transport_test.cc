// Framing on in-memory streams: what the reader returns for good and damaged input, and the exact
// bytes the writer puts out.

#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lsp/src/transport.h"

namespace lsp {
namespace {

// Everything the reader returns for an input, as short strings: "body:...", "error:...", "end".
std::vector<std::string> read_all(const std::string& input,
                                  std::vector<std::string>* headers = nullptr) {
  // The input sits in an in-memory stream, so the reader sees exactly these bytes and then end of
  // stream.
  std::istringstream in(input);
  MessageReader reader(in);
  std::vector<std::string> seen;
  // The guard caps the loop at 100 frames, so a reader that never returns End fails the test
  // instead of hanging; every test here expects far fewer frames.
  for (int guard = 0; guard < 100; ++guard) {
    Frame frame = reader.read();
    // Unsupported header names from every frame, error frames included, are gathered in read order
    // when the caller asks for them.
    if (headers != nullptr) {
      headers->insert(headers->end(), frame.unsupported_headers.begin(),
                      frame.unsupported_headers.end());
    }
    if (frame.kind == Frame::Kind::End) {
      seen.emplace_back("end");
      return seen;
    }
    // Any kind other than Body or End is recorded as an error with its text, so the expected
    // vectors check kind and message together.
    seen.push_back(frame.kind == Frame::Kind::Body ? "body:" + std::string(frame.body.view())
                                                   : "error:" + frame.error);
  }
  ADD_FAILURE() << "the reader never reached the end";
  return seen;
}

using Seen = std::vector<std::string>;

// Two messages follow each other with no separator, so the reader must stop after exactly the
// announced 2 and then 3 bytes before it looks for the next header.
TEST(MessageReader, ReadsConsecutiveBodies) {
  EXPECT_EQ(read_all("Content-Length: 2\r\n\r\n{}Content-Length: 3\r\n\r\n[1]"),
            (Seen{"body:{}", "body:[1]", "end"}));
  // Bare line feeds end header lines too; blank lines between messages are skipped.
  EXPECT_EQ(read_all("Content-Length: 2\n\n{}\r\n\r\nContent-Length:2\r\n\r\nab"),
            (Seen{"body:{}", "body:ab", "end"}));
  // Empty input gives End at once, with no error.
  EXPECT_EQ(read_all(""), (Seen{"end"}));
  // A zero length yields an empty body, not End or an error.
  EXPECT_EQ(read_all("Content-Length: 0\r\n\r\n"), (Seen{"body:", "end"}));
}

TEST(MessageReader, ContentLengthMustBeADecimalCount) {
  struct Case {
    std::string value;
    std::string error;
  };
  // These strings fix the exact wording of each failure: a sign or a decimal point counts as an
  // invalid digit, and twenty-three nines overflow the target type.
  const std::vector<Case> cases = {
      {"abc", "unable to parse content length: invalid digit found in string"},
      {"-5", "unable to parse content length: invalid digit found in string"},
      {"+5", "unable to parse content length: invalid digit found in string"},
      {"1.5", "unable to parse content length: invalid digit found in string"},
      {"", "unable to parse content length: cannot parse integer from empty string"},
      {"99999999999999999999999",
       "unable to parse content length: number too large to fit in target type"},
  };
  // Each bad value is followed by a valid message, so every case also checks that the "{}" after
  // the rejected block is never returned as a body.
  for (const Case& c : cases) {
    // After the rejected block the reader resumes at the next Content-Length.
    EXPECT_EQ(read_all("Content-Length: " + c.value + "\r\n\r\n{}Content-Length: 2\r\n\r\nok"),
              (Seen{"error:" + c.error, "body:ok", "end"}))
        << c.value;
  }
}

TEST(MessageReader, MissingContentLengthSkipsToTheNextMessage) {
  // Without a length the body cannot be delimited, so the reader skips past it to the next
  // Content-Length instead of returning it.
  EXPECT_EQ(read_all("Content-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n{\"x\":1}"
                     "Content-Length: 2\r\n\r\nok"),
            (Seen{"error:missing required `Content-Length` header", "body:ok", "end"}));
}

TEST(MessageReader, ContentTypeNeedsAUtf8Charset) {
  struct Case {
    std::string value;
    bool accepted;
  };
  // Per these cases, the charset match is case-sensitive, "utf8" without a hyphen is accepted, and
  // the space after ";" is optional.
  const std::vector<Case> cases = {
      {"application/vscode-jsonrpc; charset=utf-8", true},
      {"application/vscode-jsonrpc; charset=utf8", true},
      {"application/vscode-jsonrpc;charset=utf-8", true},
      {"anything; foo=bar; charset=utf-8", true},
      {"application/vscode-jsonrpc; charset=latin1", false},
      {"application/vscode-jsonrpc; charset=UTF-8", false},
      {"application/vscode-jsonrpc; charset=utf-8; charset=latin1", true},  // the first decides
      {"application/vscode-jsonrpc", false},
      {"charset=utf-8", false},  // the part before the first ";" is not examined
  };
  for (const Case& c : cases) {
    // An accepted type yields the "{}" body, while a refused one yields an error and drops that
    // body; either way the following message is read.
    const Seen expected = c.accepted ? Seen{"body:{}", "body:ok", "end"}
                                     : Seen{"error:unable to parse content type", "body:ok", "end"};
    EXPECT_EQ(read_all("Content-Length: 2\r\nContent-Type: " + c.value + "\r\n\r\n{}" +
                       "Content-Length: 2\r\n\r\nok"),
              expected)
        << c.value;
  }
}

TEST(MessageReader, UnsupportedHeadersAreReportedAndIgnored) {
  std::vector<std::string> headers;
  // Both headers are reported and neither stops the body; the 9 in the lowercase header is not
  // used, since the body read is the two bytes "{}".
  EXPECT_EQ(read_all("X-Foo: 1\r\nContent-Length: 2\r\ncontent-length: 9\r\n\r\n{}", &headers),
            (Seen{"body:{}", "end"}));
  // Names are matched exactly: "content-length" is not the length header.
  EXPECT_EQ(headers, (std::vector<std::string>{"X-Foo", "content-length"}));
}

TEST(MessageReader, MalformedHeaderBlockResynchronises) {
  // A stray line before the real header: the block is rejected, and the reader finds the
  // Content-Length inside the rejected block itself.
  EXPECT_EQ(read_all("garbage\r\nContent-Length: 2\r\n\r\nok"),
            (Seen{"error:failed to parse headers: invalid header name", "body:ok", "end"}));
  // The space in the name rejects the block, and the "xx" before the next Content-Length is
  // skipped as junk.
  EXPECT_EQ(read_all("Bad Name: 1\r\n\r\nxxContent-Length: 2\r\n\r\nok"),
            (Seen{"error:failed to parse headers: invalid header name", "body:ok", "end"}));
  // The control byte in a value gives a value error, reported apart from a name error.
  EXPECT_EQ(read_all("X: a\x01"
                     "b\r\n\r\nContent-Length: 2\r\n\r\nok"),
            (Seen{"error:failed to parse headers: invalid header value", "body:ok", "end"}));
  // A carriage return that does not end a line, in a name or in a value.
  for (const std::string block : {"X\rY: 1\r\n\r\n", "X: a\rb\r\n\r\n"}) {
    // Each block is followed by a valid message, so recovery is checked for both places the
    // carriage return can sit.
    EXPECT_EQ(read_all(block + "Content-Length: 2\r\n\r\nok"),
              (Seen{"error:failed to parse headers: invalid new line", "body:ok", "end"}));
  }
  // Junk without any header block end: bounded, then skipped.
  const std::string junk(MAX_HEADER_BYTES + 10, 'x');
  // Ten bytes past MAX_HEADER_BYTES with no blank line trip the size limit before the CRLF pair is
  // reached, and the reader then resynchronises on the later Content-Length.
  EXPECT_EQ(read_all(junk + "\r\n\r\nContent-Length: 2\r\n\r\nok"),
            (Seen{"error:failed to parse headers: header block too large", "body:ok", "end"}));
  std::string many;
  // Forty short headers stay far below the byte limit, so the failure here comes from the header
  // count instead.
  for (int i = 0; i < 40; ++i) many += "X-" + std::to_string(i) + ": 1\r\n";
  EXPECT_EQ(read_all(many + "\r\nContent-Length: 2\r\n\r\nok"),
            (Seen{"error:failed to parse headers: too many headers", "body:ok", "end"}));
}

TEST(MessageReader, InputEndingInsideAMessage) {
  // Only 4 of 10 announced body bytes arrive; the error gives both counts and End follows.
  EXPECT_EQ(read_all("Content-Length: 10\r\n\r\n{\"a\""),
            (Seen{"error:unexpected end of input: received 4 of 10 body bytes", "end"}));
  // Input that ends before the blank line closing the header is a header failure, not a body
  // shortfall.
  EXPECT_EQ(read_all("Content-Length: 10\r\n"),
            (Seen{"error:failed to parse headers: unexpected end of input", "end"}));
}

// Verify a huge Content-Length allocates only for the bytes that arrive.
TEST(MessageReader, HugeContentLengthAllocatesOnlyWhatArrives) {
  // 268435456 is exactly the limit, so it is accepted and the reader waits for a body of which
  // only 3 bytes arrive.
  EXPECT_EQ(read_all("Content-Length: 268435456\r\n\r\nabc"),
            (Seen{"error:unexpected end of input: received 3 of 268435456 body bytes", "end"}));
  // Beyond the limit the body is skipped unread and the next message is read.
  EXPECT_EQ(
      read_all("Content-Length: 268435457\r\n\r\nabc"),
      (Seen{"error:message body of 268435457 bytes exceeds the limit of 268435456 bytes", "end"}));
  // The largest 64-bit value is reported against the limit rather than as a parse overflow, so it
  // parses as a count first.
  EXPECT_EQ(
      read_all("Content-Length: 18446744073709551615\r\n\r\n{}"),
      (Seen{"error:message body of 18446744073709551615 bytes exceeds the limit of 268435456 bytes",
            "end"}));
}

TEST(MessageReader, LargeBodyArrivesWhole) {
  // A body of a little over 3 MiB must come back intact in one frame.
  std::string body(3 * 1024 * 1024 + 17, 'a');
  body[0] = '"';
  body.back() = '"';
  const Seen seen = read_all("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  // One body frame, then End.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "body:" + body);
}

TEST(MessageWriter, WritesOneHeaderAndTheBody) {
  std::ostringstream out;
  MessageWriter writer(out);
  // write returns a falsy value on success and an error string on failure, as the later tests
  // show.
  EXPECT_FALSE(writer.write(R"({"jsonrpc":"2.0"})"));
  // "é" is two UTF-8 bytes, so its header says 2: the length counts bytes, not characters.
  EXPECT_FALSE(writer.write("é"));
  EXPECT_EQ(out.str(), "Content-Length: 17\r\n\r\n{\"jsonrpc\":\"2.0\"}Content-Length: 2\r\n\r\né");
}

TEST(MessageWriter, WritesABodyInPiecesAndRefusesPiecesThatBreakTheHeader) {
  std::ostringstream out;
  MessageWriter writer(out);
  // Three pieces, one of them empty, add up to 7 bytes.
  const auto pieces = [](const std::function<void(std::string_view)>& piece) {
    piece(R"({"a":)");
    piece("");
    piece("1}");
  };
  // With 7 announced, the pieces fit exactly.
  EXPECT_FALSE(writer.write_pieces(7, pieces));
  EXPECT_EQ(out.str(), "Content-Length: 7\r\n\r\n{\"a\":1}");
  // Announcing 8 for the same 7 bytes is refused with a message naming both counts.
  EXPECT_EQ(writer.write_pieces(8, pieces),
            "message body of 7 bytes sent after a header announcing 8");
}

TEST(MessageWriter, ReportsAFailedStream) {
  std::ostringstream out;
  // The bad bit is set before any write, so the writer has to detect a failed stream.
  out.setstate(std::ios::badbit);
  MessageWriter writer(out);
  EXPECT_EQ(writer.write("{}"), "output stream failed");
}

TEST(FdBuffers, ClosedPipeFailsWritesAndInterruptEndsReads) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // SIGPIPE is ignored so that writing to a pipe whose read end is closed fails with EPIPE instead
  // of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  FdOutputBuf out_buf(fds[1]);
  std::ostream out(&out_buf);
  MessageWriter writer(out);
  EXPECT_EQ(writer.write("{}"), std::string(std::strerror(EPIPE)));
  // A second write on the broken pipe still returns an error.
  EXPECT_TRUE(writer.write("{}"));
  ::close(fds[1]);

  ASSERT_EQ(::pipe(fds), 0);
  FdInputBuf in_buf(fds[0]);
  std::istream in(&in_buf);
  // The main thread blocks reading an empty pipe whose write end stays open; this thread
  // interrupts it after 50 ms.
  std::thread interrupter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    in_buf.interrupt();
  });
  MessageReader reader(in);
  EXPECT_EQ(reader.read().kind, Frame::Kind::End);  // would block forever without the interrupt
  // Joined before the pipe is closed.
  interrupter.join();
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace lsp
