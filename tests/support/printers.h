#pragma once
// How GoogleTest prints the Qt values the tests compare, so that a failure shows text rather than
// a dump of bytes. GoogleTest finds a PrintTo by argument-dependent lookup, and Qt's classes live
// in the global namespace, so these do too. Every test file that compares Qt values includes this
// header (and defines no PrintTo of its own for these types).
#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdio>
#include <ostream>

// Text in double quotes, as UTF-8.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

// Bytes in double quotes: printable ASCII as it is, everything else (GBK bytes, line breaks) as
// an escape, so two pages that differ in one byte show where.
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"';
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            *os << '\\' << c;
        else if (c == '\r')
            *os << "\\r";
        else if (c == '\n')
            *os << "\\n";
        else if (byte >= 0x20 && byte < 0x7f)
            *os << c;
        else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            *os << escaped;
        }
    }
    *os << '"';
}

inline void PrintTo(const QPoint &point, std::ostream *os) { *os << '(' << point.x() << ", " << point.y() << ')'; }

inline void PrintTo(const QSize &size, std::ostream *os) { *os << size.width() << 'x' << size.height(); }

inline void PrintTo(const QRect &rect, std::ostream *os)
{
    *os << '(' << rect.x() << ", " << rect.y() << ") " << rect.width() << 'x' << rect.height();
}
