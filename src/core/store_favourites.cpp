#include "store_favourites.h"

#include "platform/error.h"
#include "platform/inifile.h"
#include "platform/iniupdatelock.h"
#include "platform/programfolder.h"

#include <QHash>
#include <QSet>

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
    return platform::IniFile(favouritesPath()).readString(section(), QString::number(number), QString(), maxValueChars);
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

int addFavourite(int count, const QString &value)
{
    // Another copy of the program in the folder adds nothing between the reading and the writing.
    const platform::IniUpdateLock lock(favouritesPath());
    // The first entry of a key is the one a read gives and a write replaces.
    QHash<QString, bool> holds;
    const auto entries = platform::IniFile(favouritesPath()).readSection(section(), maxValueChars);
    for (const auto &[key, stored] : entries) {
        if (!holds.contains(key))
            holds.insert(key, !stored.isEmpty());
    }
    int number = count + 1;
    while (holds.value(QString::number(number)))
        ++number;
    writeFavourite(number, value);
    return number;
}

// --- Deletion ---------------------------------------------------------------------------------
//
// What a deletion keeps is written back as the bytes it was stored as: a decode and an encode
// would turn a character outside GBK, or a byte that is no character, into "?".

namespace {

// A key the loader reads: a decimal number from 1, without leading zeros or blanks.
bool isLoaderKey(const QString &key)
{
    bool ok = false;
    const qulonglong number = key.toULongLong(&ok);
    return ok && number > 0 && QString::number(number) == key;
}

} // namespace

int rewriteAfterDeletion(const QList<QStringList> &rows, qsizetype deletedRow)
{
    platform::IniFile file(favouritesPath());
    const platform::IniUpdateLock lock(file.path());
    const auto read = file.readSectionBytes(section());
    if (!read) // a file that cannot be read is not replaced behind the user's back
        throw platform::Error(file.writeErrorOfUnreadable());

    // The first entry of each loader key is a favourite (an empty one only ends the run); every
    // other entry is one the loader never reads.
    struct Stored {
        qulonglong number;
        QString value;
        QByteArray bytes;
    };
    QList<Stored> stored;
    QList<std::pair<QString, QByteArray>> unread; // key, line
    QSet<QString> keysSeen;
    for (const platform::IniFile::StoredEntry &entry : read->entries) {
        if (isLoaderKey(entry.key) && !keysSeen.contains(entry.key)) {
            keysSeen.insert(entry.key);
            if (!entry.value.isEmpty())
                stored.append({entry.key.toULongLong(), entry.value, entry.valueBytes});
        } else {
            unread.append({entry.key, entry.line});
        }
    }
    std::stable_sort(stored.begin(), stored.end(),
                     [](const Stored &a, const Stored &b) { return a.number < b.number; });

    // Each row stands for the first stored value, not yet taken, that shows as its fields.
    // The values were read as the loader reads them (unquoted), only not yet cut: cut here as the
    // loader cuts them.
    QList<std::optional<QStringList>> storedFields;
    for (const Stored &s : stored)
        storedFields.append(favouriteFields(platform::IniFile::cut(s.value, maxValueChars)));
    QList<bool> taken(stored.size(), false);
    QList<QByteArray> run;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        std::optional<QByteArray> original;
        for (qsizetype s = 0; s < stored.size(); ++s) {
            if (!taken[s] && storedFields[s] == rows[r]) {
                taken[s] = true;
                original = stored[s].bytes;
                break;
            }
        }
        if (r != deletedRow)
            run.append(original ? *original : read->encode(favouriteValue(rows[r])));
    }
    for (qsizetype s = 0; s < stored.size(); ++s) {
        if (!taken[s])
            run.append(stored[s].bytes);
    }

    QList<QByteArray> lines;
    for (qsizetype i = 0; i < run.size(); ++i)
        lines.append(QByteArray::number(i + 1) + '=' + run[i]);
    // A later copy of the key after the run would now be read: an empty entry ends the run before
    // it.
    const QString nextKey = QString::number(run.size() + 1);
    if (std::any_of(unread.cbegin(), unread.cend(), [&](const auto &entry) { return entry.first == nextKey; }))
        lines.append(nextKey.toLatin1() + '=');
    for (const auto &entry : unread)
        lines.append(entry.second);
    file.replaceSectionLines(section(), lines);
    return int(run.size());
}

} // namespace store
