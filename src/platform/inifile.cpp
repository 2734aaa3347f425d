#include "platform/inifile.h"

#include "platform/codepage.h"
#include "platform/error.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

namespace platform {

namespace {

// The file is parsed as bytes, so lines the program does not touch are written back exactly as
// they were, whatever they hold. '=', '[', CR and LF never occur inside a GBK character at the
// start of a line or as a lead byte; '=' never occurs as a trail byte either.

struct Line {
    qsizetype start = 0;      // first byte
    qsizetype contentEnd = 0; // first byte of the line break (or end of file)
    qsizetype end = 0;        // first byte of the next line
};

QList<Line> splitLines(const QByteArray &bytes)
{
    QList<Line> lines;
    const qsizetype size = bytes.size();
    const char *data = bytes.constData();
    qsizetype pos = 0;
    while (pos < size) {
        qsizetype i = pos;
        while (i < size && data[i] != '\n' && data[i] != '\r')
            ++i;
        Line line{pos, i, i};
        if (i < size) {
            line.end = i + 1;
            if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
                line.end = i + 2;
        }
        lines.append(line);
        pos = line.end;
    }
    return lines;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

QByteArrayView trimBlanks(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && isBlank(v[b]))
        ++b;
    while (e > b && isBlank(v[e - 1]))
        --e;
    return v.sliced(b, e - b);
}

bool isAscii(QByteArrayView v)
{
    for (char c : v)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

// Compares a name as stored in the file with the one asked for, ignoring case. Most names are
// ASCII ("1", "2"...), which needs no decoding.
bool sameName(QByteArrayView stored, const QString &wanted)
{
    if (isAscii(stored))
        return QString::compare(QLatin1StringView(stored), wanted, Qt::CaseInsensitive) == 0;
    return QString::compare(codepage::fromAnsi(stored), wanted, Qt::CaseInsensitive) == 0;
}

// The section name of a header line "[name]", or nothing for any other line.
std::optional<QString> sectionName(QByteArrayView content)
{
    const QByteArrayView t = trimBlanks(content);
    if (t.isEmpty() || t[0] != '[')
        return std::nullopt;
    QString name = codepage::fromAnsi(t.sliced(1));
    const qsizetype close = name.indexOf(QLatin1Char(']'));
    if (close >= 0)
        name.truncate(close);
    qsizetype b = 0, e = name.size();
    while (b < e && (name[b] == QLatin1Char(' ') || name[b] == QLatin1Char('\t')))
        ++b;
    while (e > b && (name[e - 1] == QLatin1Char(' ') || name[e - 1] == QLatin1Char('\t')))
        --e;
    return name.mid(b, e - b);
}

// A value as the file holds it: trimmed of blanks, nothing else.
QString storedText(QByteArrayView rawValue) { return codepage::fromAnsi(trimBlanks(rawValue)); }

QString valueText(QByteArrayView rawValue, int maxChars)
{
    return IniFile::asRead(storedText(rawValue), maxChars);
}

struct Parsed {
    QByteArray bytes;
    QList<Line> lines;
};

std::optional<Parsed> load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Parsed parsed;
    parsed.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    parsed.lines = splitLines(parsed.bytes);
    return parsed;
}

QByteArrayView content(const Parsed &p, const Line &line)
{
    return QByteArrayView(p.bytes).sliced(line.start, line.contentEnd - line.start);
}

// Calls visit(lineIndex, keyBytes, valueBytes) for each key line of each section named section;
// visit returns false to stop.
template <class Visit> void forEachEntry(const Parsed &p, const QString &section, Visit visit)
{
    bool inSection = false;
    for (qsizetype i = 0; i < p.lines.size(); ++i) {
        const QByteArrayView c = content(p, p.lines[i]);
        if (const auto name = sectionName(c)) {
            inSection = QString::compare(*name, section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = c.indexOf('=');
        if (eq < 0)
            continue;
        if (!visit(i, trimBlanks(c.first(eq)), c.sliced(eq + 1)))
            return;
    }
}

QByteArray lineBreakOf(const Parsed &p)
{
    for (const Line &line : p.lines) {
        if (line.end > line.contentEnd)
            return p.bytes.mid(line.contentEnd, line.end - line.contentEnd);
    }
    return QByteArrayLiteral("\r\n");
}

[[noreturn]] void throwWriteError(const QString &path)
{
    throw Error(QStringLiteral("Unable to write to ") + path);
}

void saveWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // commit() does not notice a flush that failed (a full disk), so flush first and check.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        throwWriteError(path);
    }
    if (!file.commit())
        throwWriteError(path);
}

// A file that exists but refuses reading or writing is not replaced behind the user's back.
// Opening it tells; permission bits do not (root passes them).
void checkExistingWritable(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return;
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        throwWriteError(path);
}

} // namespace

IniFile::IniFile(const QString &path) : m_path(path) {}

QString IniFile::cut(const QString &value, int maxChars)
{
    if (maxChars < 0 || value.size() <= maxChars)
        return value;
    qsizetype n = maxChars;
    if (n > 0 && value[n - 1].isHighSurrogate())
        --n; // never leave half a character
    return value.left(n);
}

QString IniFile::unquoted(const QString &value)
{
    if (value.size() < 2)
        return value;
    const QChar first = value.front();
    const bool quoted = (first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first;
    return quoted ? value.sliced(1, value.size() - 2) : value;
}

QString IniFile::asRead(const QString &stored, int maxChars) { return cut(unquoted(stored), maxChars); }

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &defaultValue, int maxChars) const
{
    const auto parsed = load(m_path);
    if (!parsed)
        return defaultValue;
    std::optional<QString> found;
    forEachEntry(*parsed, section, [&](qsizetype, QByteArrayView k, QByteArrayView v) {
        if (!sameName(k, key))
            return true;
        found = valueText(v, maxChars);
        return false;
    });
    return found ? *found : defaultValue;
}

QList<IniFile::Entry> IniFile::readSection(const QString &section, int maxChars) const
{
    QList<Entry> entries;
    const auto parsed = load(m_path);
    if (!parsed)
        return entries;
    forEachEntry(*parsed, section, [&](qsizetype, QByteArrayView k, QByteArrayView v) {
        entries.append({codepage::fromAnsi(k), valueText(v, maxChars)});
        return true;
    });
    return entries;
}

QList<IniFile::Entry> IniFile::readSectionAsStored(const QString &section) const
{
    QList<Entry> entries;
    const auto parsed = load(m_path);
    if (!parsed)
        return entries;
    forEachEntry(*parsed, section, [&](qsizetype, QByteArrayView k, QByteArrayView v) {
        entries.append({codepage::fromAnsi(k), storedText(v)});
        return true;
    });
    return entries;
}

std::optional<QList<IniFile::StoredEntry>> IniFile::readSectionBytes(const QString &section) const
{
    QList<StoredEntry> entries;
    if (!QFileInfo::exists(m_path))
        return entries;
    const auto parsed = load(m_path);
    if (!parsed)
        return std::nullopt;
    forEachEntry(*parsed, section, [&](qsizetype i, QByteArrayView k, QByteArrayView v) {
        entries.append({codepage::fromAnsi(k), valueText(v, -1), v.toByteArray(),
                        content(*parsed, parsed->lines[i]).toByteArray()});
        return true;
    });
    return entries;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    checkExistingWritable(m_path);
    Parsed p;
    if (QFileInfo::exists(m_path)) {
        auto loaded = load(m_path);
        if (!loaded)
            throwWriteError(m_path);
        p = std::move(*loaded);
    }
    const QByteArray eol = lineBreakOf(p);
    const QByteArray entry = codepage::toAnsi(key) + '=' + codepage::toAnsi(value);

    // The key's line in the first section of that name: replaced in place.
    qsizetype keyLine = -1;
    forEachEntry(p, section, [&](qsizetype i, QByteArrayView k, QByteArrayView) {
        if (!sameName(k, key))
            return true;
        keyLine = i;
        return false;
    });
    QByteArray out;
    if (keyLine >= 0) {
        const Line &line = p.lines[keyLine];
        out = p.bytes.left(line.start) + entry + p.bytes.mid(line.contentEnd);
        saveWhole(m_path, out);
        return;
    }

    // A new key goes after the last non-blank line of the first section of that name.
    qsizetype insertAfter = -1;
    bool inSection = false;
    for (qsizetype i = 0; i < p.lines.size(); ++i) {
        const QByteArrayView c = content(p, p.lines[i]);
        if (const auto name = sectionName(c)) {
            if (insertAfter >= 0)
                break;
            inSection = QString::compare(*name, section, Qt::CaseInsensitive) == 0;
            if (inSection)
                insertAfter = i;
            continue;
        }
        if (inSection && !trimBlanks(c).isEmpty())
            insertAfter = i;
    }
    if (insertAfter >= 0) {
        const Line &line = p.lines[insertAfter];
        out = p.bytes.left(line.end);
        if (line.end == line.contentEnd)
            out += eol; // the last line had no line break
        out += entry + eol + p.bytes.mid(line.end);
    } else {
        out = p.bytes;
        if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r'))
            out += eol;
        out += '[' + codepage::toAnsi(section) + ']' + eol + entry + eol;
    }
    saveWhole(m_path, out);
}

void IniFile::replaceWithSection(const QString &section, const QList<Entry> &entries)
{
    QByteArray out;
    if (!entries.isEmpty()) {
        const QByteArray eol = QByteArrayLiteral("\r\n");
        out = '[' + codepage::toAnsi(section) + ']' + eol;
        for (const Entry &e : entries)
            out += codepage::toAnsi(e.first) + '=' + codepage::toAnsi(e.second) + eol;
    }
    replaceWithBytes(out);
}

void IniFile::replaceWithBytes(const QByteArray &bytes)
{
    checkExistingWritable(m_path);
    if (bytes.isEmpty()) {
        QFile file(m_path);
        if (file.exists() && !file.remove())
            throwWriteError(m_path);
        return;
    }
    saveWhole(m_path, bytes);
}

} // namespace platform
