#pragma once
// A chapter cut out of a very large answer and written a part at a time. tiaozhuan decodes the
// answer, cuts the chapter out with jiequ, wraps it and writes it to the page file in GBK; for an
// answer of a few hundred megabytes the decoded text, its cut, the wrapped text and its bytes
// together take several times the answer. Here the cut is found in the answer's bytes, and the
// chapter is decoded, encoded and written a part at a time: the page file holds exactly the bytes
// the whole-text way writes.
//
// The cut's markers stand in the bytes where they stand in the text when they are ASCII and begin
// with "<": no byte of a GBK character other than an ASCII one is below 0x40 save the digits of a
// four-byte code, so a "<" in the bytes is always the character "<", and what follows it is read
// in step from there.
#include <QByteArrayView>
#include <QIODevice>
#include <QString>

#include <optional>

namespace chapterbytes {

// The chapter's place in the bytes: from, to (byte offsets), and the UTF-16 units of the decoded
// text at from that are not part of it (jiequ counts in units; without its left marker the cut
// begins at a unit, which may be the second half of a pair).
struct Cut {
    qsizetype from = 0;
    qsizetype to = 0;
    qsizetype skippedUnits = 0;
    bool isEmpty() const { return to <= from; }
};

// jiequ(fromAnsi(bytes), zuobiao, youbiao), as a place in bytes; none when a marker is not one
// the bytes can be searched for (see above).
std::optional<Cut> cut(QByteArrayView bytes, const QString &zuobiao, const QString &youbiao);

// Writes toAnsi(before + the cut's text + after) and a line break (CR LF) to out, a part at a
// time; false when a write fails.
bool write(QIODevice &out, QByteArrayView bytes, const Cut &cut, const QString &before, const QString &after);

} // namespace chapterbytes
