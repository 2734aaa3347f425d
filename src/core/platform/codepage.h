#pragma once
// The system's ANSI code page, which here is always GBK (code page 936): the site's pages and the
// files the program writes are GBK.
#include <QByteArray>
#include <QString>

namespace codepage {

// Text to GBK bytes; a character GBK lacks becomes "?". The euro sign is the single byte 0x80.
QByteArray toAnsi(QStringView text);
// GBK bytes to text, decoded as GB18030 (agrees with GBK on every GBK character), except that the
// single byte 0x80 is the euro sign; bytes that are not valid become U+FFFD, a lone lead byte at
// the very end included.
QString fromAnsi(QByteArrayView bytes);
// Decodes as fromAnsi, appending to the text. Unless atEnd, bytes at the end that may begin a
// character whose rest is still to come are left undecoded; returns how many bytes were decoded,
// so that the rest can be decoded with whatever follows them.
qsizetype appendFromAnsi(QString &text, QByteArrayView bytes, bool atEnd);

} // namespace codepage
