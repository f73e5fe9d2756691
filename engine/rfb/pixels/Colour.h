// rfb::Colour and rfb::ColourWithAlpha: colours with 8-bit components held
// in ints, as colour maps, blend operators and colour parameters use them.
//
// Plain copyable values. Components are normally 0..255; arithmetic on them
// (blending) may briefly leave that range, and whoever packs a colour into a
// pixel clamps it back.
#ifndef RFB_COLOUR_H
#define RFB_COLOUR_H

namespace rfb {

struct Colour {
  int r = 0;
  int g = 0;
  int b = 0;

  constexpr Colour() = default;
  constexpr Colour(int r_, int g_, int b_) : r(r_), g(g_), b(b_) {}
  constexpr bool operator==(const Colour& o) const { return r == o.r && g == o.g && b == o.b; }
  constexpr bool operator!=(const Colour& o) const { return !(*this == o); }
};

struct ColourWithAlpha {
  int r = 0;
  int g = 0;
  int b = 0;
  int a = 0;

  constexpr ColourWithAlpha() = default;
  constexpr ColourWithAlpha(int r_, int g_, int b_, int a_) : r(r_), g(g_), b(b_), a(a_) {}
  constexpr bool operator==(const ColourWithAlpha& o) const {
    return r == o.r && g == o.g && b == o.b && a == o.a;
  }
  constexpr bool operator!=(const ColourWithAlpha& o) const { return !(*this == o); }
};

// Text forms: "rrggbb" and "rrggbbaa", two lower-case hex digits per
// component (components are printed modulo 256). Each returns a new[] text
// the caller deletes; these are also what the colour parameters print.
char* valueToText(const Colour& colour);
char* valueToText(const ColourWithAlpha& colour);

// Parses exactly six hex digits (eight for the form with alpha), either
// case, into *out. Any other text (text must not be null) returns false and
// leaves *out unchanged.
bool parseColour(const char* text, Colour* out);
bool parseColour(const char* text, ColourWithAlpha* out);

}  // namespace rfb

#endif  // RFB_COLOUR_H
