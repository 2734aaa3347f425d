#pragma once
// Makes a page's CSS (its style attributes and style sheets) safe for the text engine. The CSS is
// parsed and written again from what was understood, so that the text engine reads exactly what
// was checked:
// - only the properties the text engine reads are kept, and lengths in them are clamped to a
//   range of their own (below); a value written as the text engine would read it otherwise
//   (an exponent such as "1e8px", a unit it does not know), a function but a colour, and an
//   escape drop their declaration; url() is dropped from a value, so nothing loads;
// - a style sheet keeps its rules and @media blocks, nothing else (imports go), and no more than
//   maxStyleRules rules and maxStyleDeclarations declarations a page;
// - what is written holds no "<", "&" or "\": a style sheet's text reads the same to any HTML
//   parser and can never end its element or spell markup.
// Lengths are compared in pixels: 1em = 16px, 1ex = 8px, 1pt = 4/3px, 1in = 96px (and pc, cm,
// mm, q in proportion); a percentage and a bare number count as pixels, but for sizes, line
// heights and font sizes (see their ranges).
#include <QString>
#include <QStringView>

namespace platform::stylecleaner {

// Margins, paddings, border and outline widths: 0 to this.
inline constexpr double maxBoxLength = 1000;
// text-indent and the positions (left, top, right, bottom): within this either way.
inline constexpr double maxOffsetLength = 1000;
// width, height and their minimum and maximum: 0 to this, or a percentage up to 100.
inline constexpr double maxSizeLength = 4096;
inline constexpr double maxSizePercentage = 100;
// letter-spacing and word-spacing: within this either way.
inline constexpr double maxSpacing = 100;
// line-height: 0 to this many times the font's (a bare number, or a percentage over 100) or
// to this length.
inline constexpr double maxLineHeightFactor = 10;
inline constexpr double maxLineHeightLength = 200;
// font-size: 0 to this length, or a percentage up to maxFontSizePercentage.
inline constexpr double maxFontSizeLength = 200;
inline constexpr double maxFontSizePercentage = 1000;
// Rules and declarations of all the style sheets of a page: the text engine matches every rule
// against every element and each of its ancestors, and copies the declarations that match.
inline constexpr int maxStyleRules = 128;
inline constexpr int maxStyleDeclarations = 512;

// What the style sheets of one page may still hold.
struct SheetBudget {
    int rules = maxStyleRules;
    int declarations = maxStyleDeclarations;
};

// The declarations of a style attribute ("margin-top: 2em; color: red"), cleaned; empty when
// none is kept.
QString cleanDeclarations(QStringView css);

// A style sheet, cleaned, within what budget still allows (and taken from it).
QString cleanStyleSheet(QStringView css, SheetBudget &budget);

} // namespace platform::stylecleaner
