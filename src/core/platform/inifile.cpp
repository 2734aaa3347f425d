#include "platform/inifile.h"

#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/iniupdatelock.h"
#include "platform/utf16text.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The file is parsed as bytes, so lines the program does not touch are written back exactly as
// they were, whatever they hold. '=', '[', CR and LF never occur inside a GBK character at the
// start of a line or as a lead byte; '=' never occurs as a trail byte either. A UTF-16 file is
// parsed as its text in UTF-8, where the same holds.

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

const QByteArray utf16Mark("\xFF\xFE");

// The bytes the lines are parsed in: the file's GBK as it stands, or a UTF-16 file's text as
// utf16text gives it (UTF-8, unpaired surrogates kept), which goes back byte for byte.
struct Parsed {
    QByteArray bytes;
    QList<Line> lines;
    bool utf16 = false;
    QByteArray oddByte; // a UTF-16 file's last byte when it has an odd number: stays the last

    QString decode(QByteArrayView b) const { return utf16 ? utf16text::decode(b) : codepage::fromAnsi(b); }
    QByteArray encode(QStringView text) const { return utf16 ? utf16text::encode(text) : codepage::toAnsi(text); }
    // The whole file as it is written.
    QByteArray fileBytes(const QByteArray &text) const
    {
        if (!utf16)
            return text;
        return utf16Mark + utf16text::pack(text) + oddByte;
    }
};

Parsed parse(QByteArray fileBytes)
{
    Parsed p;
    if (fileBytes.startsWith(utf16Mark)) {
        utf16text::Unpacked unpacked = utf16text::unpack(QByteArrayView(fileBytes).sliced(utf16Mark.size()));
        p.bytes = std::move(unpacked.text);
        p.oddByte = std::move(unpacked.oddByte);
        p.utf16 = true;
    } else {
        p.bytes = std::move(fileBytes);
    }
    p.lines = splitLines(p.bytes);
    return p;
}

// Compares a name as stored in the file with the one asked for, ignoring case. Most names are
// ASCII ("1", "2"...), which needs no decoding.
bool sameName(const Parsed &p, QByteArrayView stored, const QString &wanted)
{
    if (isAscii(stored))
        return QString::compare(QLatin1StringView(stored), wanted, Qt::CaseInsensitive) == 0;
    return QString::compare(p.decode(stored), wanted, Qt::CaseInsensitive) == 0;
}

// The section name of a header line "[name]", or nothing for any other line.
std::optional<QString> sectionName(const Parsed &p, QByteArrayView content)
{
    const QByteArrayView t = trimBlanks(content);
    if (t.isEmpty() || t[0] != '[')
        return std::nullopt;
    QString name = p.decode(t.sliced(1));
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
QString storedText(const Parsed &p, QByteArrayView rawValue) { return p.decode(trimBlanks(rawValue)); }

QString valueText(const Parsed &p, QByteArrayView rawValue, int maxChars)
{
    return IniFile::asRead(storedText(p, rawValue), maxChars);
}

// --- Reading the file --------------------------------------------------------------------------

struct Loaded {
    enum State { Missing, Read, Unreadable } state = Missing;
    Parsed parsed;   // when Read
    QString problem; // when Unreadable: what is wrong, when it is more than a refusal to open
};

QString notRegularProblem() { return QCoreApplication::translate("platform::IniFile", "it is not a regular file"); }
QString tooLargeProblem() { return QCoreApplication::translate("platform::IniFile", "it is larger than 16 MB"); }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads the file only when it is a regular file of at most maxIniFileBytes. A FIFO, a device or
// a folder under the file's name is never read: reading could wait for ever or never end.
Loaded load(const QString &path)
{
    Loaded result;
    const QByteArray name = QFile::encodeName(path);
    struct stat named { };
    if (::stat(name.constData(), &named) != 0) {
        if (errno != ENOENT) // a dangling symbolic link is a missing file too
            result.state = Loaded::Unreadable;
        return result;
    }
    result.state = Loaded::Unreadable;
    if (!S_ISREG(named.st_mode)) {
        result.problem = notRegularProblem();
        return result;
    }
    if (named.st_size > maxIniFileBytes) {
        result.problem = tooLargeProblem();
        return result;
    }
    // Something else may take the name between the check and the opening: the opening never
    // waits (a FIFO), and what was opened is checked again.
    const FileDescriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened { };
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0)
        return result;
    if (!S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        result.problem = notRegularProblem();
        return result;
    }
    QByteArray bytes;
    bytes.reserve(opened.st_size);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return result;
        if (n == 0)
            break;
        if (bytes.size() + n > maxIniFileBytes) { // grew since it was looked at
            result.problem = tooLargeProblem();
            return result;
        }
        bytes.append(buffer, n);
    }
    result.state = Loaded::Read;
    result.parsed = parse(std::move(bytes));
    return result;
}

std::optional<Parsed> loadReadable(const QString &path)
{
    Loaded loaded = load(path);
    if (loaded.state != Loaded::Read)
        return std::nullopt;
    return std::move(loaded.parsed);
}

QByteArrayView content(const Parsed &p, const Line &line)
{
    return QByteArrayView(p.bytes).sliced(line.start, line.contentEnd - line.start);
}

// The lines of the first section named section: its header and the lines up to the next header.
struct SectionLines {
    qsizetype header = -1; // -1: no such section
    qsizetype end = 0;     // the next header, or the number of lines
};

SectionLines firstSection(const Parsed &p, const QString &section)
{
    SectionLines found;
    for (qsizetype i = 0; i < p.lines.size(); ++i) {
        const auto name = sectionName(p, content(p, p.lines[i]));
        if (!name)
            continue;
        if (found.header >= 0) {
            found.end = i;
            return found;
        }
        if (QString::compare(*name, section, Qt::CaseInsensitive) == 0)
            found.header = i;
    }
    found.end = p.lines.size();
    return found;
}

// Calls visit(lineIndex, keyBytes, valueBytes) for each key line of the first section named
// section; visit returns false to stop.
template<class Visit> void forEachEntry(const Parsed &p, const QString &section, Visit visit)
{
    const SectionLines s = firstSection(p, section);
    if (s.header < 0)
        return;
    for (qsizetype i = s.header + 1; i < s.end; ++i) {
        const QByteArrayView c = content(p, p.lines[i]);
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

// --- Writing the file --------------------------------------------------------------------------

QString writeErrorMessage(const QString &path, const QString &problem = QString())
{
    QString message = QStringLiteral("Unable to write to ") + path;
    if (!problem.isEmpty())
        message += QStringLiteral(": ") + problem;
    return message;
}

[[noreturn]] void throwWriteError(const QString &path, const QString &problem = QString())
{
    throw Error(writeErrorMessage(path, problem));
}

// The file as it stands before a write: empty when missing. A file that exists but cannot be
// read, or refuses writing, is not replaced behind the user's back. Opening it tells; permission
// bits do not (root passes them).
Parsed loadForWriting(const QString &path)
{
    Loaded loaded = load(path);
    if (loaded.state == Loaded::Missing)
        return Parsed();
    if (loaded.state == Loaded::Unreadable)
        throwWriteError(path, loaded.problem);
    const FileDescriptor writable(
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (writable.get() < 0)
        throwWriteError(path);
    return std::move(loaded.parsed);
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

// Saves the parsed text, or removes the file when nothing but blank lines is left.
void saveOrRemove(const QString &path, const Parsed &form, const QByteArray &text)
{
    if (text.trimmed().isEmpty()) {
        QFile file(path);
        if (file.exists() && !file.remove())
            throwWriteError(path);
        return;
    }
    saveWhole(path, form.fileBytes(text));
}

// Whether a section of that name begins at or after line from.
bool sectionFollows(const Parsed &p, const QString &section, qsizetype from)
{
    for (qsizetype i = from; i < p.lines.size(); ++i) {
        const auto name = sectionName(p, content(p, p.lines[i]));
        if (name && QString::compare(*name, section, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Puts lines, under the section's header, in the place of the first section of that name (at
// the end when there is none). With no lines the section goes, but for its header line when a
// later section of that name follows: that one stays a later one, unread.
void replaceLines(const QString &path, const Parsed &p, const QString &section, const QList<QByteArray> &lines)
{
    const QByteArray eol = lineBreakOf(p);
    const SectionLines s = firstSection(p, section);
    QByteArray body;
    if (!lines.isEmpty()) {
        body = '[' + p.encode(section) + ']' + eol;
        for (const QByteArray &line : lines)
            body += line + eol;
    } else if (s.header >= 0 && sectionFollows(p, section, s.end)) {
        const Line &header = p.lines[s.header];
        body = p.bytes.mid(header.start, header.end - header.start);
    }
    QByteArray out;
    if (s.header >= 0) {
        const qsizetype from = p.lines[s.header].start;
        const qsizetype to = s.end < p.lines.size() ? p.lines[s.end].start : p.bytes.size();
        out = p.bytes.left(from) + body + p.bytes.mid(to);
    } else {
        out = p.bytes;
        if (!out.isEmpty() && !body.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r'))
            out += eol;
        out += body;
    }
    saveOrRemove(path, p, out);
}

} // namespace

IniFile::IniFile(const QString &path) : m_path(path) { }

QByteArray IniFile::StoredSection::encode(const QString &text) const
{
    return utf16 ? utf16text::encode(text) : codepage::toAnsi(text);
}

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

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue, int maxChars) const
{
    const auto parsed = loadReadable(m_path);
    if (!parsed)
        return defaultValue;
    std::optional<QString> found;
    forEachEntry(*parsed, section, [&](qsizetype, QByteArrayView k, QByteArrayView v) {
        if (!sameName(*parsed, k, key))
            return true;
        found = valueText(*parsed, v, maxChars);
        return false;
    });
    return found ? *found : defaultValue;
}

QList<IniFile::Entry> IniFile::readSection(const QString &section, int maxChars) const
{
    return tryReadSection(section, maxChars).value_or(QList<Entry>());
}

std::optional<QList<IniFile::Entry>> IniFile::tryReadSection(const QString &section, int maxChars) const
{
    const Loaded loaded = load(m_path);
    if (loaded.state == Loaded::Unreadable)
        return std::nullopt;
    QList<Entry> entries;
    const Parsed &p = loaded.parsed;
    forEachEntry(p, section, [&](qsizetype, QByteArrayView k, QByteArrayView v) {
        entries.append({p.decode(k), valueText(p, v, maxChars)});
        return true;
    });
    return entries;
}

QList<IniFile::Entry> IniFile::readSectionAsStored(const QString &section) const
{
    QList<Entry> entries;
    const auto parsed = loadReadable(m_path);
    if (!parsed)
        return entries;
    forEachEntry(*parsed, section, [&](qsizetype, QByteArrayView k, QByteArrayView v) {
        entries.append({parsed->decode(k), storedText(*parsed, v)});
        return true;
    });
    return entries;
}

std::optional<IniFile::StoredSection> IniFile::readSectionBytes(const QString &section) const
{
    const Loaded loaded = load(m_path);
    if (loaded.state == Loaded::Unreadable)
        return std::nullopt;
    const Parsed &p = loaded.parsed;
    StoredSection stored;
    stored.utf16 = p.utf16;
    forEachEntry(p, section, [&](qsizetype i, QByteArrayView k, QByteArrayView v) {
        stored.entries.append(
            {p.decode(k), valueText(p, v, -1), v.toByteArray(), content(p, p.lines[i]).toByteArray()});
        return true;
    });
    return stored;
}

QString IniFile::writeErrorOfUnreadable() const { return writeErrorMessage(m_path, load(m_path).problem); }

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const IniUpdateLock lock(m_path);
    const Parsed p = loadForWriting(m_path);
    const QByteArray eol = lineBreakOf(p);
    const QByteArray entry = p.encode(key) + '=' + p.encode(value);

    // The key's line in the first section of that name: replaced in place.
    qsizetype keyLine = -1;
    forEachEntry(p, section, [&](qsizetype i, QByteArrayView k, QByteArrayView) {
        if (!sameName(p, k, key))
            return true;
        keyLine = i;
        return false;
    });
    QByteArray out;
    if (keyLine >= 0) {
        const Line &line = p.lines[keyLine];
        out = p.bytes.left(line.start) + entry + p.bytes.mid(line.contentEnd);
        saveWhole(m_path, p.fileBytes(out));
        return;
    }

    // A new key goes after the last non-blank line of the first section of that name.
    const SectionLines s = firstSection(p, section);
    qsizetype insertAfter = s.header;
    for (qsizetype i = s.header + 1; s.header >= 0 && i < s.end; ++i) {
        if (!trimBlanks(content(p, p.lines[i])).isEmpty())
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
        out += '[' + p.encode(section) + ']' + eol + entry + eol;
    }
    saveWhole(m_path, p.fileBytes(out));
}

void IniFile::replaceSection(const QString &section, const QList<Entry> &entries)
{
    const IniUpdateLock lock(m_path);
    const Parsed p = loadForWriting(m_path);
    QList<QByteArray> lines;
    lines.reserve(entries.size());
    for (const Entry &e : entries)
        lines.append(p.encode(e.first) + '=' + p.encode(e.second));
    replaceLines(m_path, p, section, lines);
}

void IniFile::replaceSectionLines(const QString &section, const QList<QByteArray> &lines)
{
    const IniUpdateLock lock(m_path);
    replaceLines(m_path, loadForWriting(m_path), section, lines);
}

} // namespace platform
