#pragma once
// Text cuts of the site layer: the form encoding of a keyword for an address, and the text
// between two markers of a page (jiequ).
#include <QString>

namespace site {

// Form encoding of a keyword: GBK bytes; letters, digits and !$'()*-.@_ kept, a blank becomes
// "+", every other byte "%XX" (upper-case hex); stops at the first zero byte.
QString formEncode(const QString &text);

// The text between the first occurrence of zuobiao and the first occurrence of youbiao (searched
// from the start), with the edge rules of the program's cut (see site_cuts.cpp).
QString jiequ(const QString &neirong, const QString &zuobiao, const QString &youbiao);

} // namespace site
