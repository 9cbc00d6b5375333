#pragma once
// A chord shape drawn in SVG, for printed and on-screen chord diagrams: the strings stand side by
// side (the lowest-pitched on the left), frets run downwards, a thick nut at the top when the
// shape starts at the first fret, else the base fret written beside the first row ("5fr"). Over
// each string, a cross for a muted string or a ring for an open one; a dot on the fret of each
// fretted string, with the finger number in it when the fingers are known, and a bar under the
// dots that one finger holds down on the same fret. Pure functions; standard library only.

#include <cstddef>
#include <string>

#include "chordpro/src/fretboard.h"

namespace chordpro {

/// The drawing's size in SVG user units.
struct SvgSize {
  std::size_t width = 0;
  std::size_t height = 0;
};

/// The size chord_svg_elements draws `shape` at.
[[nodiscard]] SvgSize chord_svg_size(const ChordShape& shape);

/// The SVG elements that draw `shape` (no <svg> around them), from (0, 0) to chord_svg_size.
/// Strings are `line` elements of class "string", frets of class "fret", the nut of class "nut";
/// the marks over the strings are of class "mute" and "open"; each fretted string has one
/// `circle` of class "dot" centred on its string, halfway down its fret's row, and the base fret
/// of a shape up the neck is a `text` of class "base". A fret entry outside -1 to MAX_FRET draws
/// nothing for its string.
[[nodiscard]] std::string chord_svg_elements(const ChordShape& shape);

}  // namespace chordpro
