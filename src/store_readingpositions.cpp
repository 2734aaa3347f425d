#include "store_readingpositions.h"

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/inifile.h"
#include "platform/programfolder.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace store {

namespace {

QString section() { return QStringLiteral("阅读记录"); }
QString bookKey(int n) { return QStringLiteral("book") + QString::number(n); }
QString addressKey(int n) { return QStringLiteral("address") + QString::number(n); }
QString titleKey(int n) { return QStringLiteral("title") + QString::number(n); }

constexpr QChar escapeMark = QLatin1Char('%');
constexpr int escapeDigits = 4;

bool keepsInGbk(QChar c)
{
    return codepage::fromAnsi(codepage::toAnsi(QStringView(&c, 1))) == QStringView(&c, 1);
}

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

// A file that exists but cannot be read holds nothing the program can use; its folder decides
// whether it can be replaced.
void removeIfUnreadable(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        QFile::remove(path);
}

} // namespace

QString readingPositionsPath() { return platform::programFolder() + QStringLiteral("yuedu.ini"); }

QString encodePositionText(const QString &text)
{
    // Most texts are GBK throughout; only the others are looked at character by character.
    const bool allInGbk = codepage::fromAnsi(codepage::toAnsi(text)) == text;
    QString stored;
    stored.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (needsEscape(text, i, allInGbk)) {
            stored += escapeMark;
            stored += QStringLiteral("%1").arg(text[i].unicode(), escapeDigits, 16, QLatin1Char('0'))
                          .toUpper();
        } else {
            stored += text[i];
        }
    }
    return stored;
}

QString decodePositionText(const QString &value)
{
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
    // The first entry of a key counts, as for a single read.
    QHash<QString, QString> byKey;
    const auto entries = platform::IniFile(readingPositionsPath()).readSection(section(), -1);
    for (const auto &[key, value] : entries) {
        const QString name = key.toLower();
        if (!byKey.contains(name))
            byKey.insert(name, value);
    }
    QList<ReadingPosition> positions;
    QSet<QString> books;
    for (int n = 1; n <= maxReadingPositions && !byKey.isEmpty(); ++n) {
        const auto book = byKey.constFind(bookKey(n));
        const auto address = byKey.constFind(addressKey(n));
        const auto title = byKey.constFind(titleKey(n));
        if (book == byKey.cend() || address == byKey.cend() || title == byKey.cend())
            continue;
        ReadingPosition position{decodePositionText(*book), decodePositionText(*address),
                                 decodePositionText(*title)};
        if (books.contains(position.book))
            continue;
        books.insert(position.book);
        positions.append(std::move(position));
    }
    return positions;
}

std::optional<QString> rememberedChapter(const QString &book)
{
    for (const ReadingPosition &position : readReadingPositions()) {
        if (position.book == book)
            return position.address;
    }
    return std::nullopt;
}

bool rememberChapter(const ReadingPosition &position)
{
    QList<ReadingPosition> positions = readReadingPositions();
    positions.removeIf([&](const ReadingPosition &p) { return p.book == position.book; });
    positions.prepend(position);
    if (positions.size() > maxReadingPositions)
        positions.resize(maxReadingPositions);

    QList<platform::IniFile::Entry> entries;
    entries.reserve(positions.size() * 3);
    for (int n = 1; n <= positions.size(); ++n) {
        const ReadingPosition &p = positions[n - 1];
        entries.append({bookKey(n), encodePositionText(p.book)});
        entries.append({addressKey(n), encodePositionText(p.address)});
        entries.append({titleKey(n), encodePositionText(p.title)});
    }
    const QString path = readingPositionsPath();
    removeIfUnreadable(path);
    try {
        platform::IniFile(path).replaceWithSection(section(), entries);
    } catch (const platform::Error &) {
        return false;
    }
    return true;
}

} // namespace store
