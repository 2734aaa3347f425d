#pragma once
// The text of a UTF-16LE file as eight-bit text that the INI parser can cut at its ASCII marks
// ('[', '=', CR, LF), and back, without losing a byte: a rewrite keeps every line it does not
// touch exactly as it was. Characters come out as UTF-8; a surrogate without its partner, which
// UTF-8 cannot hold, as the three bytes UTF-8 would give its value (as WTF-8 does), so that it
// goes back as the same two bytes. A last odd byte is no code unit and is kept aside.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace platform::utf16text {

struct Unpacked {
    QByteArray text;     // the code units as eight-bit text
    QByteArray oddByte;  // the file's last byte when the number of bytes is odd, else empty
};

// The bytes after the byte-order mark.
Unpacked unpack(QByteArrayView utf16le);
// The UTF-16LE bytes of text as unpack gives it (or as encode gives it): unpack's exact inverse.
// A byte that begins no sequence unpack or encode writes goes as U+FFFD.
QByteArray pack(QByteArrayView text);

// A QString of the eight-bit text, each unpaired surrogate kept as the code unit it stands for.
QString decode(QByteArrayView text);
// The eight-bit text of a QString, an unpaired surrogate as unpack writes it.
QByteArray encode(QStringView text);

} // namespace platform::utf16text
