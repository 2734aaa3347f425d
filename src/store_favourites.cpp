#include "store_favourites.h"

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/inifile.h"
#include "platform/programfolder.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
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

// --- Deletion ---------------------------------------------------------------------------------
//
// What a deletion keeps is written back as the bytes it was stored as: a decode and an encode
// would turn a character outside GBK, or a byte that is no character, into "?". The file is read
// here as bytes by the rules of platform::IniFile (lines end at CR, LF or CR LF; a line whose
// first byte after blanks is "[" starts a section; in the section a line holding "=" is an entry),
// and each entry is paired with the key and value that IniFile reads from it.

namespace {

struct EntryBytes {
    QByteArray line;  // the whole line, without its line break
    QByteArray value; // the bytes after the first "="
};

QByteArrayView trimBlanks(QByteArrayView bytes)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!bytes.isEmpty() && blank(bytes.front()))
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && blank(bytes.back()))
        bytes.chop(1);
    return bytes;
}

// The section a header line opens, or nothing for any other line.
std::optional<QString> sectionName(QByteArrayView line)
{
    const QByteArrayView trimmed = trimBlanks(line);
    if (trimmed.isEmpty() || trimmed.front() != '[')
        return std::nullopt;
    // Decoded before "]" is looked for: "]" can be the second byte of a GBK character.
    QString name = codepage::fromAnsi(trimmed.sliced(1));
    const qsizetype close = name.indexOf(QLatin1Char(']'));
    if (close >= 0)
        name.truncate(close);
    while (!name.isEmpty() && (name.front() == QLatin1Char(' ') || name.front() == QLatin1Char('\t')))
        name.remove(0, 1);
    while (!name.isEmpty() && (name.back() == QLatin1Char(' ') || name.back() == QLatin1Char('\t')))
        name.chop(1);
    return name;
}

// The entries of every favourites section of the file, in file order.
QList<EntryBytes> entryBytes(const QByteArray &file)
{
    QList<EntryBytes> entries;
    bool inSection = false;
    qsizetype pos = 0;
    while (pos < file.size()) {
        qsizetype end = pos;
        while (end < file.size() && file[end] != '\n' && file[end] != '\r')
            ++end;
        const QByteArray line = file.sliced(pos, end - pos);
        pos = end + (end + 1 < file.size() && file[end] == '\r' && file[end + 1] == '\n' ? 2 : 1);
        if (const auto name = sectionName(line)) {
            inSection = QString::compare(*name, section(), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (inSection && equals >= 0)
            entries.append({line, line.sliced(equals + 1)});
    }
    return entries;
}

[[noreturn]] void throwWriteError(const QString &path)
{
    throw platform::Error(QStringLiteral("Unable to write to ") + path);
}

// A file that exists but refuses reading or writing is not replaced behind the user's back.
void checkExistingWritable(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return;
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        throwWriteError(path);
}

// Writes the new file completely before it takes the old one's place; empty bytes remove it.
void replaceFile(const QString &path, const QByteArray &bytes)
{
    if (bytes.isEmpty()) {
        QFile file(path);
        if (file.exists() && !file.remove())
            throwWriteError(path);
        return;
    }
    QSaveFile file(path);
    // commit() does not notice a flush that failed (a full disk), so flush first and check.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        throwWriteError(path);
    }
    if (!file.commit())
        throwWriteError(path);
}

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
    const QString path = favouritesPath();
    checkExistingWritable(path);
    QByteArray file;
    if (QFileInfo::exists(path)) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            throwWriteError(path);
        file = in.readAll();
    }
    const QList<EntryBytes> bytes = entryBytes(file);
    const QList<platform::IniFile::Entry> read = platform::IniFile(path).readSection(section(), -1);
    if (read.size() != bytes.size())
        throwWriteError(path); // the file changed between the two readings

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
    for (qsizetype i = 0; i < read.size(); ++i) {
        const auto &[key, value] = read[i];
        if (isLoaderKey(key) && !keysSeen.contains(key)) {
            keysSeen.insert(key);
            if (!value.isEmpty())
                stored.append({key.toULongLong(), value, bytes[i].value});
        } else {
            unread.append({key, bytes[i].line});
        }
    }
    std::stable_sort(stored.begin(), stored.end(),
                     [](const Stored &a, const Stored &b) { return a.number < b.number; });

    // Each row stands for the first stored value, not yet taken, that shows as its fields.
    // The values were read as the loader reads them (unquoted), only not yet cut.
    QList<std::optional<QStringList>> storedFields;
    for (const Stored &s : stored)
        storedFields.append(favouriteFields(s.value.left(maxValueChars)));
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
            run.append(original ? *original : codepage::toAnsi(favouriteValue(rows[r])));
    }
    for (qsizetype s = 0; s < stored.size(); ++s) {
        if (!taken[s])
            run.append(stored[s].bytes);
    }

    QByteArray out;
    if (!run.isEmpty() || !unread.isEmpty()) {
        const QByteArray eol = QByteArrayLiteral("\r\n");
        out = '[' + codepage::toAnsi(section()) + ']' + eol;
        for (qsizetype i = 0; i < run.size(); ++i)
            out += QByteArray::number(i + 1) + '=' + run[i] + eol;
        // A later copy of the key after the run would now be read: an empty entry ends the run
        // before it.
        const QString nextKey = QString::number(run.size() + 1);
        if (std::any_of(unread.cbegin(), unread.cend(),
                        [&](const auto &entry) { return entry.first == nextKey; }))
            out += nextKey.toLatin1() + '=' + eol;
        for (const auto &entry : unread)
            out += entry.second + eol;
    }
    replaceFile(path, out);
    return int(run.size());
}

} // namespace store
