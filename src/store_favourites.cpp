#include "store_favourites.h"

#include "platform/inifile.h"
#include "platform/programfolder.h"

#include <QHash>

#include <algorithm>

namespace store {

namespace {

const QString &section()
{
    static const QString name = QStringLiteral("收藏");
    return name;
}

// A favourite is read up to this many characters.
constexpr int maxValueChars = 2047;

constexpr int fieldCount = 8;

bool isLineBreak(QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); }

} // namespace

QString favouritesPath() { return platform::programFolder() + QStringLiteral("shoucang.ini"); }

QStringList splitFavourite(const QString &value)
{
    QStringList parts;
    const qsizetype n = value.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && isLineBreak(value[i]))
            ++i;
        // A part is one stretch of the value: quotes and quoted stretches stay in it.
        const qsizetype start = i;
        while (i < n) {
            const QChar c = value[i];
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                // A quoted stretch runs to the next same quote (or the end).
                const qsizetype close = value.indexOf(c, i + 1);
                i = close < 0 ? n : close + 1;
                continue;
            }
            if (c == QLatin1Char('|') || isLineBreak(c))
                break;
            ++i;
        }
        if (i > start)
            parts.append(value.sliced(start, i - start));
        if (i < n)
            ++i; // the separator that ended the part
    }
    return parts;
}

std::optional<QStringList> favouriteFields(const QString &value)
{
    QStringList parts = splitFavourite(value);
    if (parts.size() == fieldCount)
        return parts;
    if (value.count(QLatin1Char('|')) == fieldCount - 1)
        return value.split(QLatin1Char('|'));
    return std::nullopt;
}

std::optional<QStringList> shownFields(const QString &storedValue)
{
    return favouriteFields(platform::IniFile::asRead(storedValue, maxValueChars));
}

QString favouriteValue(const QStringList &fields)
{
    QString value = fields.join(QLatin1Char('|'));
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

QString readFavourite(int number)
{
    return platform::IniFile(favouritesPath())
        .readString(section(), QString::number(number), QString(), maxValueChars);
}

QStringList readFavouritesInOrder()
{
    // The first entry of a key counts, as for a single read.
    QHash<QString, QString> byKey;
    const auto entries = platform::IniFile(favouritesPath()).readSection(section(), maxValueChars);
    for (const auto &[key, value] : entries) {
        if (!byKey.contains(key))
            byKey.insert(key, value);
    }
    QStringList values;
    for (int number = 1;; ++number) {
        const QString value = byKey.value(QString::number(number));
        if (value.isEmpty())
            return values;
        values.append(value);
    }
}

void writeFavourite(int number, const QString &value)
{
    platform::IniFile(favouritesPath()).writeString(section(), QString::number(number), value);
}

QStringList storedFavourites()
{
    struct Stored {
        bool numbered;
        qulonglong number;
        QString value;
    };
    QList<Stored> stored;
    // As the file holds them, so that a rewrite keeps them; a value that reads as empty is none.
    const auto entries = platform::IniFile(favouritesPath()).readSectionAsStored(section());
    for (const auto &[key, value] : entries) {
        if (platform::IniFile::asRead(value, -1).isEmpty())
            continue;
        bool ok = false;
        const qulonglong number = key.toULongLong(&ok);
        stored.append({ok, ok ? number : 0, value});
    }
    std::stable_sort(stored.begin(), stored.end(), [](const Stored &a, const Stored &b) {
        if (a.numbered != b.numbered)
            return a.numbered;
        return a.number < b.number;
    });
    QStringList values;
    for (const Stored &s : stored)
        values.append(s.value);
    return values;
}

void rewriteFavourites(const QStringList &values)
{
    QList<platform::IniFile::Entry> entries;
    for (qsizetype i = 0; i < values.size(); ++i)
        entries.append({QString::number(i + 1), values[i]});
    platform::IniFile(favouritesPath()).replaceWithSection(section(), entries);
}

} // namespace store
