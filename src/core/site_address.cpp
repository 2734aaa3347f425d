/*
 * Converts addresses between text and the bytes of a request, and takes those bytes apart.
 * toWire() makes the byte form that the splitting, checking, display and resolving functions work
 * on; forBrowser() starts from text and calls it itself. originLength() draws the line the rest
 * depends on: scheme and authority before it are UTF-8, path and query after it are GBK. The
 * functions share no state, so they can be called in any order.
 */
#include "site_address.h"

#include "platform/codepage.h"

#include <QCoreApplication>
#include <cstring>

namespace site::address {

namespace {

// One code unit of an address as text or as bytes.
char16_t unit(QChar c) { return c.unicode(); }
// Where char is signed, byte 0xB0 would otherwise widen to 0xFFB0.
char16_t unit(char c) { return static_cast<unsigned char>(c); }

bool isAsciiLetter(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isSchemeCharacter(char16_t c)
{
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Length of the scheme name when the text begins with "name:"; 0 otherwise.
template<typename Text> qsizetype schemeLength(const Text &text)
{
    if (text.isEmpty() || !isAsciiLetter(unit(text[0])))
        return 0;
    qsizetype i = 1;
    while (i < text.size() && isSchemeCharacter(unit(text[i])))
        ++i;
    // The index of the colon is also the length of the name: 4 for "http:". Without a colon the
    // text has no scheme, however well its letters fit.
    return i < text.size() && unit(text[i]) == u':' ? i : 0;
}

// Length of "scheme://authority" at the start of the text (the authority ends at the first "/",
// "?" or "#"); 0 when the text does not begin with "scheme://".
template<typename Text> qsizetype originLength(const Text &text)
{
    const qsizetype scheme = schemeLength(text);
    if (scheme == 0 || scheme + 2 >= text.size() || unit(text[scheme + 1]) != u'/' || unit(text[scheme + 2]) != u'/')
        return 0;
    qsizetype end = scheme + 3;
    while (end < text.size() && unit(text[end]) != u'/' && unit(text[end]) != u'?' && unit(text[end]) != u'#')
        ++end;
    return end;
}

// Two upper-case hexadecimal digits.
QString hexByte(unsigned b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper(); }

QByteArray withoutFragment(const QByteArray &text)
{
    const qsizetype hash = text.indexOf('#');
    return hash < 0 ? text : text.left(hash);
}

// Removes the "." and ".." segments of a path (RFC 3986, section 5.2.4).
QByteArray removeDotSegments(QByteArray in)
{
    QByteArray out;
    // Cuts the output back before its last "/", so "/a/b" becomes "/a"; the next segment brings
    // its own slash. With no slash left the output becomes empty, so surplus ".." segments are
    // dropped.
    const auto dropLastSegment = [&out] {
        const qsizetype slash = out.lastIndexOf('/');
        out.truncate(slash < 0 ? 0 : slash);
    };
    // Every branch shortens the input, so the loop ends. "/a/b/../c" moves "/a" and "/b" out, then
    // "/../c" becomes "/c" and takes "/b" back, which gives "/a/c".
    while (!in.isEmpty()) {
        if (in.startsWith("../")) {
            in.remove(0, 3);
        } else if (in.startsWith("./") || in.startsWith("/./")) {
            in.remove(0, 2); // "./" goes; "/./" becomes "/"
        } else if (in == "/.") {
            in = "/";
        } else if (in.startsWith("/../")) {
            in.remove(0, 3);
            dropLastSegment();
        } else if (in == "/..") {
            in = "/";
            dropLastSegment();
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // the first segment, with its leading "/", moves to the output
            const qsizetype next = in.indexOf('/', 1);
            // The search began at 1, so the segment's own leading "/" does not end it.
            const qsizetype length = next < 0 ? in.size() : next;
            out += in.left(length);
            in.remove(0, length);
        }
    }
    return out;
}

// A reference's path and query ("?..." or nothing).
struct PathAndQuery {
    QByteArray path;
    QByteArray query;
    bool hasQuery = false;
};

// The query keeps its "?", so callers can join path and query directly. hasQuery tells a reference
// without a query from one with it.
PathAndQuery pathAndQuery(const QByteArray &text)
{
    const qsizetype question = text.indexOf('?');
    if (question < 0)
        return {text, {}, false};
    return {text.left(question), text.mid(question), true};
}

} // namespace

QByteArray toWire(const QString &address)
{
    const qsizetype origin = originLength(address);
    QByteArray wire = address.left(origin).toUtf8();
    const QStringView rest = QStringView(address).sliced(origin);
    qsizetype i = 0;
    while (i < rest.size()) {
        // A surrogate pair is one character and must be encoded as a whole; neither half has an
        // encoding of its own.
        const qsizetype length =
            rest[i].isHighSurrogate() && i + 1 < rest.size() && rest[i + 1].isLowSurrogate() ? 2 : 1;
        const QStringView character = rest.sliced(i, length);
        i += length;
        const QByteArray gbk = codepage::toAnsi(character);
        // A character GBK lacks would become "?", which starts a query.
        if (gbk != "?" || character == u"?") {
            wire += gbk;
            continue;
        }
        // U+1F600, which GBK lacks, goes out as %F0%9F%98%80.
        for (const char b : character.toUtf8())
            wire += '%' + hexByte(static_cast<unsigned char>(b)).toLatin1();
    }
    return wire;
}

Parts split(const QByteArray &wire)
{
    Parts parts;
    qsizetype restStart = originLength(wire);
    if (restStart > 0) {
        parts.origin = wire.left(restStart);
    } else {
        // Not an address: what follows the host, as well as it can be told.
        restStart = wire.indexOf('/');
        if (restStart < 0)
            restStart = wire.size();
    }
    parts.target = withoutFragment(wire.mid(restStart));
    if (!parts.target.startsWith('/'))
        parts.target.prepend('/');
    return parts;
}

QByteArray withoutUserInfo(const QByteArray &wire)
{
    const qsizetype origin = originLength(wire);
    const qsizetype at = wire.left(origin).lastIndexOf('@');
    if (origin == 0 || at < 0)
        return wire; // no "scheme://", or no "@" before the path
    return wire.left(schemeLength(wire) + 3) + wire.mid(at + 1);
}

QString forBrowser(const QString &address)
{
    const QByteArray wire = toWire(address);
    const qsizetype origin = originLength(wire);
    // The origin's length is measured separately in text and wire, as one counts UTF-16 units and
    // the other bytes.
    QString out = address.left(originLength(address));
    out.reserve(out.size() + (wire.size() - origin) * 3);
    for (const char c : QByteArrayView(wire).sliced(origin)) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80)
            out += QLatin1Char('%') + hexByte(b);
        else
            out += QLatin1Char(c);
    }
    return out;
}

std::optional<QString> unsendable(const QByteArray &wire)
{
    for (const char c : wire) {
        const auto b = static_cast<unsigned char>(c);
        if (b == ' ')
            return QCoreApplication::translate("site::address", "a blank");
        if (b < 0x20 || b == 0x7F)
            return QCoreApplication::translate("site::address", "a control character (0x%1)").arg(hexByte(b));
    }
    return std::nullopt;
}

QString shown(const QByteArray &wire)
{
    const qsizetype origin = originLength(wire);
    // Undoes the two encodings of toWire(), each on its own side of the origin's end.
    const QString text = QString::fromUtf8(wire.left(origin)) + codepage::fromAnsi(QByteArrayView(wire).sliced(origin));
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x") + hexByte(c.unicode());
        else
            out += c;
    }
    return out;
}

QByteArray forLibrary(const Parts &parts)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray url = parts.origin;
    url.reserve(parts.origin.size() + parts.target.size() * 3);
    for (const char c : parts.target) {
        const auto b = static_cast<unsigned char>(c);
        // "%" is not among the escaped signs, so an escape already in the target, such as %20, is
        // not escaped twice.
        if (b <= 0x20 || b >= 0x7F || std::strchr("\"<>\\^`{|}", b) != nullptr) {
            url += '%';
            url += hex[b >> 4];
            url += hex[b & 15];
        } else {
            url += c;
        }
    }
    return url;
}

QByteArray resolve(const QByteArray &base, const QByteArray &reference)
{
    // Returned with its fragment, if it has one; split() drops that later.
    if (schemeLength(reference) > 0)
        return reference;
    const QByteArray ref = withoutFragment(reference);
    const qsizetype originEnd = originLength(base);
    const QByteArray scheme = base.left(schemeLength(base));

    if (ref.startsWith("//")) {
        // another host: its authority up to the first "/" or "?"
        qsizetype end = 2;
        while (end < ref.size() && ref[end] != '/' && ref[end] != '?')
            ++end;
        const PathAndQuery r = pathAndQuery(ref.mid(end));
        return scheme + ':' + ref.left(end) + removeDotSegments(r.path) + r.query;
    }

    const PathAndQuery b = pathAndQuery(withoutFragment(base.mid(originEnd)));
    const PathAndQuery r = pathAndQuery(ref);
    QByteArray path;
    QByteArray query = r.query;
    // "?p=2" keeps the base's path and replaces its query; an empty reference, or one that is only
    // a fragment, keeps both.
    if (r.path.isEmpty()) {
        path = b.path;
        if (!r.hasQuery)
            query = b.query;
    } else if (r.path.startsWith('/')) {
        path = removeDotSegments(r.path);
    } else if (originEnd > 0 && b.path.isEmpty()) {
        path = removeDotSegments('/' + r.path);
    } else {
        // The base path is kept up to its last "/": "/b/c.html" with "../d" merges to "/b/../d"
        // and ends as "/d".
        path = removeDotSegments(b.path.left(b.path.lastIndexOf('/') + 1) + r.path);
    }
    return base.left(originEnd) + path + query;
}

} // namespace site::address
