/*
 * Checks `DocumentErrors`, which keeps each error as a span plus a message. The message may be
 * passed in up to three pieces, and equal texts share one stored string. Line and column values
 * are clamped to 32 bits. The errors can be turned back into a `ParseError` list. It also checks
 * that `collect_document_errors` agrees with `collect_parse_errors`, applies a cap on errors per
 * song, and turns an oversize input into a single error.
 */
#include "chordpro/src/errors_only.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chordpro/src/parser.h"

namespace chordpro {
namespace {

TEST(DocumentErrors, GivesBackEachMessageWhateverPiecesItCameIn) {
  DocumentErrors errors;
  const Span a{Position{1, 2}, Position{1, 3}};
  const Span b{Position{7, 1}, Position{9, 4}};
  // The pieces are joined in order, so this stores "unexpected Text inside chord".
  errors.add(a, "unexpected ", "Text", " inside chord");
  errors.add(b, "empty directive name");
  errors.add(b, "unexpected Text inside chord");  // the same text in one piece
  errors.add(a, "unexpected ", "Colon", " inside chord");
  // All-empty pieces still make an error, with an empty message.
  errors.add(a, "", "", "");
  const std::vector<ParseError> expected = {{"unexpected Text inside chord", a},
                                            {"empty directive name", b},
                                            {"unexpected Text inside chord", b},
                                            {"unexpected Colon inside chord", a},
                                            {"", a}};
  EXPECT_EQ(errors.to_parse_errors(), expected);
  ASSERT_EQ(errors.size(), expected.size());
  EXPECT_EQ(errors[3].message, "unexpected Colon inside chord");
  // The message added in three pieces and the one added whole share the same storage.
  EXPECT_EQ(errors[2].message.data(), errors[0].message.data()) << "one text per distinct message";
}

TEST(DocumentErrors, PositionsBeyondThirtyTwoBitsSaturate) {
  DocumentErrors errors;
  const std::uint64_t huge = std::uint64_t{1} << 40;
  errors.add(Span{Position{huge, 5}, Position{6, huge}}, "x");
  // 1 << 40 does not fit in 32 bits, so each such field becomes 4294967295, the largest 32-bit
  // value; the small fields stay as they are.
  EXPECT_EQ(errors[0].span, (Span{Position{4294967295u, 5}, Position{6, 4294967295u}}));
}

// Every song of a flood has its own error, all with one text; the per-song cap still holds.
TEST(DocumentErrors, FloodsAndTheCapPerSong) {
  std::string flood;
  // Each `{}` line is an empty directive name error, and each `{ns}` starts a new song. That makes
  // 1000 songs with one equal error each.
  for (int i = 0; i < 1000; ++i) flood += "{}\n{ns}\n";
  const DocumentErrors errors = collect_document_errors(flood);
  ASSERT_EQ(errors.size(), 1000u);
  EXPECT_EQ(errors[999].span, (Span{Position{1999, 1}, Position{1999, 2}}));
  EXPECT_EQ(errors.to_parse_errors(), collect_parse_errors(flood));

  std::string crowded;  // an error on each of 3000 lines, capped per song
  for (int i = 0; i < 3000; ++i) crowded += "{}\n";
  // Each half has 3000 errors in one song, over the cap. The two songs therefore keep exactly the
  // cap each.
  EXPECT_EQ(collect_document_errors(crowded + "{ns}\n" + crowded).size(), 2 * MAX_ERRORS_PER_SONG);
}

TEST(DocumentErrors, OversizeDocumentIsOneError) {
  const std::string text(MAX_INPUT_BYTES + 1, 'a');
  const DocumentErrors errors = collect_document_errors(text);
  ASSERT_EQ(errors.size(), 1u);
  // `MAX_INPUT_BYTES` is 10485760 here; one byte more yields this single size error and nothing
  // else.
  EXPECT_EQ(errors[0].message, "input size (10485761 bytes) exceeds maximum (10485760 bytes)");
}

}  // namespace
}  // namespace chordpro
