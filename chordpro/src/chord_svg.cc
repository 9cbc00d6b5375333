/*
 * Draws a ChordShape as SVG elements on a grid fixed by the layout constants. Strings are
 * STRING_GAP apart starting at LEFT, and each fret row is FRET_HEIGHT tall below TOP. rows_of sets
 * the row count that both chord_svg_size and chord_svg_elements use, so the drawing fits the size
 * reported. The elements are written in a fixed order: fret lines, strings, nut or base-fret
 * label, barre bars, then each string's mark, dot and finger number.
 */
#include "chordpro/src/chord_svg.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace chordpro {
namespace {

constexpr std::size_t LEFT = 18;  // room for the base fret beside the first row
constexpr std::size_t TOP = 16;   // room for the marks over the strings
constexpr std::size_t STRING_GAP = 10;
constexpr std::size_t FRET_HEIGHT = 12;
constexpr std::size_t RIGHT = 8;
constexpr std::size_t BOTTOM = 4;

std::size_t rows_of(const ChordShape& shape) {
  // Starting at 0 keeps muted and open strings from lowering the reach; frets past MAX_FRET are
  // ignored.
  std::int32_t reach = 0;
  for (const std::int32_t fret : shape.diagram.frets) {
    if (fret <= static_cast<std::int32_t>(MAX_FRET)) reach = std::max(reach, fret);
  }
  const std::size_t rows =
      std::max<std::size_t>(shape.diagram.fret_span, static_cast<std::size_t>(reach));
  // Example: with a span of 4 and a highest fret of 7, the diagram gets 7 rows.
  return std::clamp<std::size_t>(rows, 1, MAX_FRET);
}

// String 0 sits at x=18 and each next one 10 further, so six strings span 18 to 68.
std::size_t string_x(std::size_t string) { return LEFT + string * STRING_GAP; }

void number(std::string& out, std::size_t n) { out += std::to_string(n); }

// "12.5" for halves: every coordinate is a whole or a half unit.
void half_units(std::string& out, std::size_t twice) {
  number(out, twice / 2);
  if (twice % 2 != 0) out += ".5";
}

void line(std::string& out, std::string_view cls, std::size_t x1, std::size_t y1, std::size_t x2,
          std::size_t y2, std::string_view width) {
  out += "<line class=\"";
  out += cls;
  out += "\" x1=\"";
  number(out, x1);
  out += "\" y1=\"";
  number(out, y1);
  out += "\" x2=\"";
  number(out, x2);
  out += "\" y2=\"";
  number(out, y2);
  out += "\" stroke=\"#222\" stroke-width=\"";
  out += width;
  out += "\"/>";
}

}  // namespace

SvgSize chord_svg_size(const ChordShape& shape) {
  // At least one string keeps (strings - 1) from wrapping; six strings give a width of 18 + 50 + 8
  // = 76.
  const std::size_t strings = std::max<std::size_t>(shape.diagram.frets.size(), 1);
  return SvgSize{LEFT + (strings - 1) * STRING_GAP + RIGHT,
                 TOP + rows_of(shape) * FRET_HEIGHT + BOTTOM};
}

std::string chord_svg_elements(const ChordShape& shape) {
  const DiagramData& d = shape.diagram;
  const std::size_t strings = d.frets.size();
  std::string out;
  if (strings == 0) return out;
  const std::size_t rows = rows_of(shape);
  const std::size_t right = string_x(strings - 1);
  const std::size_t bottom = TOP + rows * FRET_HEIGHT;
  // Finger numbers and barres are drawn only when there is one finger entry per string.
  const bool fingers = shape.fingers.size() == strings;

  // Row lines start at 1, since the top edge is drawn below as either the nut or a plain fret.
  for (std::size_t row = 1; row <= rows; ++row) {
    line(out, "fret", string_x(0), TOP + row * FRET_HEIGHT, right, TOP + row * FRET_HEIGHT, "1");
  }
  for (std::size_t s = 0; s < strings; ++s) {
    line(out, "string", string_x(s), TOP, string_x(s), bottom, "1");
  }
  if (d.base_fret <= 1) {
    line(out, "nut", string_x(0), TOP, right, TOP, "3");
  } else {
    line(out, "fret", string_x(0), TOP, right, TOP, "1");
    out += "<text class=\"base\" x=\"";
    // The label ends 3 units left of the first string, at y = 16 + 6 + 3 = 25, beside the first
    // row.
    number(out, string_x(0) - 3);
    out += "\" y=\"";
    number(out, TOP + FRET_HEIGHT / 2 + 3);
    out += "\" font-size=\"8\" font-family=\"sans-serif\" text-anchor=\"end\">";
    number(out, d.base_fret);
    out += "fr</text>";
  }

  // One finger across several strings on one fret: a bar under their dots.
  if (fingers) {
    for (std::size_t s = 0; s < strings; ++s) {
      const std::uint8_t finger = shape.fingers[s];
      const std::int32_t fret = d.frets[s];
      if (finger == 0 || fret < 1 || fret > static_cast<std::int32_t>(MAX_FRET)) continue;
      bool first = true;
      // Only the leftmost string of a finger-and-fret group draws the bar. The bar reaches the
      // rightmost string with the same pair, even when strings between differ.
      for (std::size_t t = 0; t < s; ++t) {
        if (shape.fingers[t] == finger && d.frets[t] == fret) first = false;
      }
      if (!first) continue;
      std::size_t last = s;
      for (std::size_t t = s + 1; t < strings; ++t) {
        if (shape.fingers[t] == finger && d.frets[t] == fret) last = t;
      }
      if (last == s) continue;
      // This is the centre of the fret's row; the 8-unit rect is centred on it and overhangs each
      // end string by 4.
      const std::size_t y = TOP + static_cast<std::size_t>(fret) * FRET_HEIGHT - FRET_HEIGHT / 2;
      out += "<rect class=\"barre\" x=\"";
      number(out, string_x(s) - 4);
      out += "\" y=\"";
      number(out, y - 4);
      out += "\" width=\"";
      number(out, string_x(last) - string_x(s) + 8);
      out += "\" height=\"8\" rx=\"4\" fill=\"#222\"/>";
    }
  }

  for (std::size_t s = 0; s < strings; ++s) {
    const std::int32_t fret = d.frets[s];
    const std::size_t x = string_x(s);
    if (fret == -1) {
      // Mute crosses and open rings are centred at y=9, in the TOP margin.
      const std::size_t y = TOP - 7;
      line(out, "mute", x - 3, y - 3, x + 3, y + 3, "1.2");
      line(out, "mute", x - 3, y + 3, x + 3, y - 3, "1.2");
    } else if (fret == 0) {
      out += "<circle class=\"open\" cx=\"";
      number(out, x);
      out += "\" cy=\"";
      number(out, TOP - 7);
      out += "\" r=\"3\" fill=\"none\" stroke=\"#222\" stroke-width=\"1.2\"/>";
    } else if (fret > 0 && fret <= static_cast<std::int32_t>(MAX_FRET)) {
      // For fret 1 this is 32 + 12 = 44, so cy is 22, halfway down the first row from 16 to 28.
      const std::size_t twice_y = 2 * TOP + (2 * static_cast<std::size_t>(fret) - 1) * FRET_HEIGHT;
      out += "<circle class=\"dot\" cx=\"";
      number(out, x);
      out += "\" cy=\"";
      half_units(out, twice_y);
      out += "\" r=\"4\" fill=\"#222\"/>";
      if (fingers && shape.fingers[s] != 0) {
        out += "<text class=\"finger\" x=\"";
        number(out, x);
        out += "\" y=\"";
        half_units(out, twice_y + 5);
        out +=
            "\" font-size=\"7\" font-family=\"sans-serif\" text-anchor=\"middle\" fill=\"#fff\">";
        number(out, shape.fingers[s]);
        out += "</text>";
      }
    }
  }
  return out;
}

}  // namespace chordpro
