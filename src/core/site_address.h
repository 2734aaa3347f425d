#pragma once
// Addresses as the HTTP client puts them on the wire. An address is sent as it was built: the
// request line carries its path and query byte for byte, dot segments and escapes included, and
// a character outside ASCII goes out as its GBK bytes, unescaped, and a character GBK lacks as
// the percent-escaped bytes of its UTF-8, as browsers send it. These helpers work on the
// address in that wire form (bytes), so that a Location a site sends back is followed exactly
// as it came.
#include <QByteArray>
#include <QString>
#include <optional>

namespace site::address {

// The address in wire form: scheme and authority as written (UTF-8), the rest in GBK (a
// character GBK lacks as %XX escapes of its UTF-8 bytes).
QByteArray toWire(const QString &address);

// What a request for the address needs: where to connect, and the request target.
struct Parts {
    QByteArray origin; // "http://host:port", empty when the address has no "://"
    QByteArray target; // path and query, always beginning with "/"; a fragment is never sent
};
Parts split(const QByteArray &wire);

// The address without a user name and password in its authority: everything up to its last "@"
// goes, so none is left for the library to send as Basic authentication, and the host after it is
// asked. The site is read without authentication; the base address never carries them, but a page
// or a redirect may.
QByteArray withoutUserInfo(const QByteArray &wire);

// The address as the browser is given it: the request line's bytes (toWire) with each byte outside
// ASCII written as %XX, the scheme and authority as written; nothing else changed (a blank, a "%"
// that escapes nothing, a "|" stay as they are).
QString forBrowser(const QString &address);

// Why the address cannot stand in a request line ("a blank", "a control character (0x0A)"),
// or nothing when it can.
std::optional<QString> unsendable(const QByteArray &wire);

// The address for messages: its text, each control character written as \xNN.
QString shown(const QByteArray &wire);

// The address libcurl is given for the connection and for matching cookies: the origin and the
// target with every byte outside printable ASCII and each sign libcurl may refuse escaped as
// %XX. The request line itself carries the target as it is.
QByteArray forLibrary(const Parts &parts);

// A Location resolved against the address that answered with it: a reference without a scheme
// is resolved as RFC 3986 section 5.2 says (dot segments of the merged path removed); an address
// with a scheme is taken as the site gave it. Nothing else is changed: no escaping, no case
// folding.
QByteArray resolve(const QByteArray &base, const QByteArray &reference);

} // namespace site::address
