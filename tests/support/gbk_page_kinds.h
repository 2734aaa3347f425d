#pragma once
// Pages of one kind of bytes each, as the decoder meets them (or a crafted page sends them): the
// decoding benchmark times the decoder on them against glibc's iconv and ICU, and the extraction
// test checks that it reads each of them as ICU's GB18030 converter does.
#include <QByteArray>
#include <array>

namespace gbkpages {

enum class Kind { Ascii, Chinese, FourByte, Invalid, Random };
constexpr std::array<Kind, 5> allKinds{Kind::Ascii, Kind::Chinese, Kind::FourByte, Kind::Invalid, Kind::Random};

// "ascii", "chinese", "fourbyte", "invalid", "random".
const char *name(Kind kind);

// size bytes of the kind, the same for the same arguments:
// - ascii: printable ASCII;
// - chinese: two-byte characters of GB2312's two levels of hanzi;
// - fourbyte: four-byte codes, half of them in the BMP, half beyond it;
// - invalid: bytes that start no character (a lead byte or 0xFF before a byte below 0x30);
// - random: any byte.
QByteArray page(Kind kind, qsizetype size);

constexpr qsizetype fiveMegabytes = 5 * 1024 * 1024;

} // namespace gbkpages
