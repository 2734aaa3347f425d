#include "store_readingpositions.h"
#include "store_positionwriter.h"

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/inifile.h"
#include "platform/iniupdatelock.h"
#include "platform/programfolder.h"

#include <QSet>

#include <algorithm>
#include <iterator>

#include <utility>
#include <vector>

namespace store {

namespace {

QString section() { return QStringLiteral("阅读记录"); }

// The keys of entry n are these names followed by n; the first three must all be there.
constexpr int placePart = 3;
constexpr QLatin1StringView keyNames[] = {QLatin1StringView("book"), QLatin1StringView("address"),
                                          QLatin1StringView("title"), QLatin1StringView("place")};
constexpr int partCount = int(std::size(keyNames));
QString keyName(int part, int n) { return keyNames[part] + QString::number(n); }

// Which of the values a key names (0 book, 1 address, 2 title, 3 place) and of which entry, or a
// part of -1 for any other key. Names are compared without regard to case, as the file's are.
std::pair<int, int> parseKey(QStringView key)
{
    for (int part = 0; part < partCount; ++part) {
        if (!key.startsWith(keyNames[part], Qt::CaseInsensitive))
            continue;
        const QStringView digits = key.sliced(keyNames[part].size());
        bool ok = false;
        const int n = digits.toInt(&ok);
        // Only the plain decimal form: "book01" or "book+1" is not entry 1.
        if (ok && n >= 1 && n <= maxReadingPositions && digits == QString::number(n))
            return {part, n};
        return {-1, 0};
    }
    return {-1, 0};
}

constexpr QChar escapeMark = QLatin1Char('%');
constexpr int escapeDigits = 4;

bool keepsInGbk(QChar c) { return codepage::fromAnsi(codepage::toAnsi(QStringView(&c, 1))) == QStringView(&c, 1); }

// A unit the INI file would not give back as it stands: the escape mark itself; quotes and ";",
// which a reader may take as quoting or a comment; line breaks and other control characters; a
// blank at either end, which reading trims; a unit GBK cannot hold.
bool needsEscape(const QString &text, qsizetype i, bool allInGbk)
{
    const QChar c = text[i];
    const char16_t u = c.unicode();
    if (u == '%' || u == '"' || u == '\'' || u == ';' || u < 0x20 || u == 0x7F)
        return true;
    if (u == ' ' && (i == 0 || i == text.size() - 1))
        return true;
    if (u < 0x80)
        return false;
    return c.isSurrogate() || (!allInGbk && !keepsInGbk(c));
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// The value of the four hex digits at text[at], or -1.
int escapedUnit(const QString &text, qsizetype at)
{
    if (at + escapeDigits > text.size())
        return -1;
    int unit = 0;
    for (int k = 0; k < escapeDigits; ++k) {
        const int digit = hexValue(text[at + k]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// A stored place: the plain decimal form of a number from 0; anything else is the top.
int placeValue(const QString &value)
{
    bool ok = false;
    const int place = value.toInt(&ok);
    return ok && place >= 0 && value == QString::number(place) ? place : 0;
}

// The stored values of the entries that hold all three required keys, in the order of their numbers, as
// they stand in the file. The first line of a key counts, as for a single read. Nothing when the
// file exists but cannot be read.
std::optional<QList<ReadingPosition>> completeEntries(const QString &path)
{
    struct Numbered {
        std::optional<QString> values[partCount]; // book, address, title, place
    };
    const auto entries = platform::IniFile(path).tryReadSection(section(), -1);
    if (!entries)
        return std::nullopt;
    std::vector<Numbered> numbered(maxReadingPositions + 1);
    for (const auto &[key, value] : *entries) {
        const auto [part, n] = parseKey(key);
        if (part >= 0 && !numbered[n].values[part])
            numbered[n].values[part] = value;
    }
    QList<ReadingPosition> complete;
    for (const Numbered &entry : numbered) {
        const auto &[book, address, title, place] = entry.values;
        if (book && address && title)
            complete.append({*book, *address, *title, place ? placeValue(*place) : 0});
    }
    return complete;
}

// A text as it is kept: at most maxPositionTextChars characters, never half of one.
QString keptText(const QString &text) { return platform::IniFile::cut(text, maxPositionTextChars); }

// The stored positions, decoded, each book once; nothing when the file cannot be read.
std::optional<QList<ReadingPosition>> storedPositions(const QString &path)
{
    const auto stored = completeEntries(path);
    if (!stored)
        return std::nullopt;
    QList<ReadingPosition> positions;
    QSet<QString> books;
    for (const ReadingPosition &entry : *stored) {
        ReadingPosition position{keptText(decodePositionText(entry.book)), keptText(decodePositionText(entry.address)),
                                 keptText(decodePositionText(entry.title)), entry.place};
        // A book's first entry is its most recent.
        if (books.contains(position.book))
            continue;
        books.insert(position.book);
        positions.append(std::move(position));
    }
    return positions;
}

// rememberChapters while the folder is locked; throws platform::Error when the write fails.
bool rememberChaptersLocked(const QList<ReadingPosition> &newPositions, const QString &path)
{
    // A file that cannot be read is left as it is: what it holds may be readable again later.
    auto stored = storedPositions(path);
    if (!stored)
        return false;
    QList<ReadingPosition> positions = std::move(*stored);
    for (const ReadingPosition &position : newPositions) {
        const ReadingPosition kept{keptText(position.book), keptText(position.address), keptText(position.title),
                                   std::max(position.place, 0)};
        positions.removeIf([&](const ReadingPosition &p) { return p.book == kept.book; });
        positions.prepend(kept);
    }
    // Cutting once at the end keeps the same books as cutting after each: a later position only
    // ever moves a book to the front.
    if (positions.size() > maxReadingPositions)
        positions.resize(maxReadingPositions);

    QList<platform::IniFile::Entry> entries;
    entries.reserve(positions.size() * partCount);
    for (int n = 1; n <= positions.size(); ++n) {
        const ReadingPosition &p = positions[n - 1];
        entries.append({keyName(0, n), encodePositionText(p.book)});
        entries.append({keyName(1, n), encodePositionText(p.address)});
        entries.append({keyName(2, n), encodePositionText(p.title)});
        // The top needs no key: a book read only from chapter tops keeps the file of three keys.
        if (p.place > 0)
            entries.append({keyName(placePart, n), QString::number(p.place)});
    }
    platform::IniFile(path).replaceSection(section(), entries);
    return true;
}

} // namespace

QString readingPositionsPath() { return platform::programFolder() + QStringLiteral("yuedu.ini"); }

QString encodePositionText(const QString &text)
{
    // Most texts are GBK throughout; only the others are looked at character by character.
    const bool allInGbk = codepage::fromAnsi(codepage::toAnsi(text)) == text;
    qsizetype first = 0;
    while (first < text.size() && !needsEscape(text, first, allInGbk))
        ++first;
    if (first == text.size())
        return text;
    QString stored;
    stored.reserve(text.size());
    stored += QStringView(text).first(first);
    for (qsizetype i = first; i < text.size(); ++i) {
        if (needsEscape(text, i, allInGbk)) {
            stored += escapeMark;
            stored += QStringLiteral("%1").arg(text[i].unicode(), escapeDigits, 16, QLatin1Char('0')).toUpper();
        } else {
            stored += text[i];
        }
    }
    return stored;
}

QString decodePositionText(const QString &value)
{
    if (!value.contains(escapeMark))
        return value;
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const int unit = value[i] == escapeMark ? escapedUnit(value, i + 1) : -1;
        if (unit < 0) {
            text += value[i]; // a "%" without four hex digits (edited by hand) stays as it is
            continue;
        }
        text += QChar(char16_t(unit));
        i += escapeDigits;
    }
    return text;
}

QList<ReadingPosition> readReadingPositions()
{
    flushReadingPositionWriters();
    return storedPositions(readingPositionsPath()).value_or(QList<ReadingPosition>());
}

std::optional<QString> rememberedChapter(const QString &book)
{
    const std::optional<ReadingPosition> position = rememberedPosition(book);
    if (!position)
        return std::nullopt;
    return position->address;
}

std::optional<ReadingPosition> rememberedPosition(const QString &book)
{
    flushReadingPositionWriters();
    // Asked at every chapter list load: only the books are decoded, up to the first match.
    const auto stored = completeEntries(readingPositionsPath());
    if (!stored)
        return std::nullopt;
    const QString kept = keptText(book);
    for (const ReadingPosition &entry : *stored) {
        if (keptText(decodePositionText(entry.book)) == kept)
            return ReadingPosition{kept, keptText(decodePositionText(entry.address)),
                                   keptText(decodePositionText(entry.title)), entry.place};
    }
    return std::nullopt;
}

bool rememberChapter(const ReadingPosition &position)
{
    flushReadingPositionWriters();
    return rememberChapters({position}, readingPositionsPath());
}

bool rememberChapters(const QList<ReadingPosition> &newPositions, const QString &path)
{
    try {
        // Another copy of the program in the folder neither writes between the reading and the
        // writing, nor loses what it wrote.
        const platform::IniUpdateLock lock(path);
        return rememberChaptersLocked(newPositions, path);
    } catch (const platform::Error &) {
        return false;
    }
}

} // namespace store
