/*
 * Maps each token tag to the name that parse error messages print for it, with one switch case per
 * enumerator and a fallback after the switch.
 */
#include "chordpro/src/token.h"

namespace chordpro {

std::string_view token_kind_name(TokenKind::Tag tag) {
  switch (tag) {
    case TokenKind::Tag::DirectiveOpen: return "DirectiveOpen";
    case TokenKind::Tag::DirectiveClose: return "DirectiveClose";
    case TokenKind::Tag::ChordOpen: return "ChordOpen";
    case TokenKind::Tag::ChordClose: return "ChordClose";
    case TokenKind::Tag::Colon: return "Colon";
    case TokenKind::Tag::Text: return "Text";
    case TokenKind::Tag::Newline: return "Newline";
    case TokenKind::Tag::Eof: return "Eof";
  }
  // Reached only for a tag value outside the eight enumerators, which is then reported as "Eof".
  return "Eof";
}

}  // namespace chordpro
