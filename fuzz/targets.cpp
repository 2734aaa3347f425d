#include "targets.h"

#include "check.h"
#include "library/book_export.h"
#include "library/epub_writer.h"
#include "markers.h"
#include "platform/codepage.h"
#include "platform/error.h"
#include "platform/inifile.h"
#include "platform/programfolder.h"
#include "site.h"
#include "store_favourites.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace fuzz {

[[noreturn]] void fail(const char *target, const QString &what)
{
    throw Finding(std::string(target) + ": " + what.toStdString());
}

QString shown(const QString &text)
{
    QString out;
    for (const QChar c : QStringView(text).left(200)) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    if (text.size() > 200)
        out += QStringLiteral("...");
    return QLatin1Char('"') + out + QLatin1Char('"');
}

namespace {

// Cuts the input at zero bytes into exactly count pieces; the last one keeps the rest (zero
// bytes included), missing pieces are empty.
QList<QByteArrayView> pieces(QByteArrayView input, int count)
{
    QList<QByteArrayView> out;
    while (out.size() < count - 1) {
        const qsizetype zero = input.indexOf('\0');
        if (zero < 0)
            break;
        out.append(input.first(zero));
        input = input.sliced(zero + 1);
    }
    out.append(input);
    while (out.size() < count)
        out.append(QByteArrayView());
    return out;
}

QString utf8(QByteArrayView bytes) { return QString::fromUtf8(bytes); }

// UTF-16 code units taken from the bytes as they lie (lone surrogates included).
QString utf16Units(QByteArrayView bytes)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    std::memcpy(text.data(), bytes.data(), size_t(text.size()) * 2);
    return text;
}

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

QString trimBlanks(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

// A value as a read gives it: one pair of enclosing quotes, the same at both ends, dropped.
QString withoutEnclosingQuotes(const QString &text)
{
    if (text.size() >= 2 && (text.front() == QLatin1Char('"') || text.front() == QLatin1Char('\''))
        && text.back() == text.front())
        return text.mid(1, text.size() - 2);
    return text;
}

const QString &scratchFolder()
{
    static QTemporaryDir dir;
    static const QString path = dir.path() + QLatin1Char('/');
    return path;
}

void writeFile(const QString &path, QByteArrayView bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(bytes.data(), bytes.size()) != bytes.size())
        throw std::runtime_error("cannot write the scratch file " + path.toStdString());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Distinct branches for the number of matches and of filled groups, so that libFuzzer keeps
// inputs that reach more of a pattern (the regular expression library itself is not
// instrumented).
volatile int shapeSink = 0;
void noteShape(qsizetype matches, int filledGroups)
{
    switch (matches < 4 ? matches : 4) {
    case 0:
        shapeSink = 100;
        break;
    case 1:
        shapeSink = 101;
        break;
    case 2:
        shapeSink = 102;
        break;
    case 3:
        shapeSink = 103;
        break;
    default:
        shapeSink = 104;
        break;
    }
    switch (filledGroups) {
    case 0:
        shapeSink = 200;
        break;
    case 1:
        shapeSink = 201;
        break;
    case 2:
        shapeSink = 202;
        break;
    case 3:
        shapeSink = 203;
        break;
    case 4:
        shapeSink = 204;
        break;
    case 5:
        shapeSink = 205;
        break;
    case 6:
        shapeSink = 206;
        break;
    case 7:
        shapeSink = 207;
        break;
    default:
        shapeSink = 208;
        break;
    }
}

// Text to GBK must be exact for every character the code page has and give "?" for the rest:
// whatever the program writes, it reads back as written, or with "?" in place of a character
// the code page lacks.
void checkEncoding(const char *target, const QString &text)
{
    static QHash<char32_t, QByteArray> encoded;
    QByteArray joined;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype width =
            (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        const QString one = text.mid(i, width);
        const char32_t key = width == 2 ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        auto it = encoded.constFind(key);
        if (it == encoded.constEnd())
            it = encoded.insert(key, codepage::toAnsi(one));
        const QByteArray &bytes = *it;
        if (bytes != "?" && codepage::fromAnsi(bytes) != one)
            fail(target, QStringLiteral("%1 is written as %2, which reads back as %3")
                             .arg(shown(one), QString::fromLatin1(bytes.toHex()), shown(codepage::fromAnsi(bytes))));
        joined += bytes;
        i += width;
    }
    if (codepage::toAnsi(text) != joined)
        fail(target, QStringLiteral("the text is not written character by character: ") + shown(text));
}

bool passesUnchanged(uchar b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')
           || (b != 0 && std::strchr("!$'()*-.@_", b) != nullptr);
}

int upperHexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

// The first byte chooses how the rest becomes text: even, UTF-8; odd, raw UTF-16 code units.
// The encoded keyword, read back ("+" a blank, "%XX" a byte), must give the keyword's GBK bytes
// up to the first zero byte, and nothing is escaped that could pass as it is.
void formEncode(QByteArrayView input)
{
    if (input.isEmpty())
        return;
    const QByteArrayView rest = input.sliced(1);
    const QString text = (uchar(input[0]) & 1) ? utf16Units(rest) : utf8(rest);
    const QString out = site::formEncode(text);

    QByteArray expected = codepage::toAnsi(text);
    if (const qsizetype zero = expected.indexOf('\0'); zero >= 0)
        expected.truncate(zero);
    QByteArray decoded;
    for (qsizetype i = 0; i < out.size();) {
        const QChar c = out[i];
        if (c == QLatin1Char('%')) {
            FUZZ_CHECK(i + 2 < out.size() && upperHexValue(out[i + 1]) >= 0 && upperHexValue(out[i + 2]) >= 0,
                       QStringLiteral("a bad escape at %1 in %2").arg(i).arg(shown(out)));
            const auto b = uchar(upperHexValue(out[i + 1]) * 16 + upperHexValue(out[i + 2]));
            FUZZ_CHECK(!passesUnchanged(b) && b != ' ', QStringLiteral("byte %1 escaped in %2").arg(b).arg(shown(out)));
            decoded += char(b);
            i += 3;
        } else if (c == QLatin1Char('+')) {
            decoded += ' ';
            ++i;
        } else {
            FUZZ_CHECK(c.unicode() < 0x80 && passesUnchanged(uchar(c.unicode())),
                       QStringLiteral("character %1 left unescaped in %2").arg(shown(c)).arg(shown(out)));
            decoded += char(c.unicode());
            ++i;
        }
    }
    FUZZ_CHECK(decoded == expected,
               QStringLiteral("%1 encodes to %2, which is not its GBK bytes").arg(shown(text), shown(out)));
    checkEncoding(__func__, text);
}

// Input: text, left marker and right marker, separated by zero bytes (UTF-8).
void jiequ(QByteArrayView input)
{
    const auto parts = pieces(input, 3);
    const QString text = utf8(parts[0]);
    const QString left = utf8(parts[1]);
    const QString right = utf8(parts[2]);
    const QString result = site::jiequ(text, left, right);

    FUZZ_CHECK(result.isEmpty() || text.contains(result),
               QStringLiteral("the result %1 is not a piece of the text").arg(shown(result)));
    const qsizetype l = left.isEmpty() ? -1 : text.indexOf(left);
    const qsizetype r = right.isEmpty() ? -1 : text.indexOf(right);
    QString expected;
    if (r >= 0 && l >= 0) {
        // Both present: strictly between them, or nothing when the right one comes too early.
        const qsizetype from = l + left.size();
        if (r > from)
            expected = text.mid(from, r - from);
    } else if (r >= 0) {
        // Left marker absent: from position L (counted from 1, at least 1) up to the right
        // marker's position q, q - L characters.
        const qsizetype q = r + 1;
        const qsizetype start = left.size() < 1 ? 1 : left.size();
        if (q - left.size() > 0)
            expected = text.mid(start - 1, q - left.size());
    }
    FUZZ_CHECK(result == expected, QStringLiteral("jiequ(%1, %2, %3) gives %4, not %5")
                                       .arg(shown(text), shown(left), shown(right), shown(result), shown(expected)));
}

namespace {

// Scans the text with the program's scanner and with Qt's own PCRE2 binding under the same
// options (any newline, dot-all, UTF); both must find the same matches with the same groups.
void scanWith(const char *target, const QString &pattern, int groups, QByteArrayView input)
{
    // A first byte 0xFF (never in UTF-8): the rest is raw UTF-16, lone surrogates included,
    // which Qt's expression refuses; it then scans the text's UTF-8 form, as the program does.
    const bool raw = !input.isEmpty() && uchar(input[0]) == 0xFF;
    const QString text = raw ? utf16Units(input.sliced(1)) : utf8(input);
    site::PatternScan scan(pattern, text);
    if (scan.groupCount() != groups)
        fail(target, QStringLiteral("the pattern has %1 groups").arg(scan.groupCount()));

    QRegularExpression reference(QStringLiteral("(*ANY)") + pattern, QRegularExpression::DotMatchesEverythingOption);
    QRegularExpressionMatchIterator expected = reference.globalMatch(raw ? QString::fromUtf8(text.toUtf8()) : text);
    const qsizetype bound = text.toUtf8().size();
    qsizetype matches = 0;
    while (scan.next()) {
        ++matches;
        if (matches > bound)
            fail(target, QStringLiteral("the scan does not advance"));
        if (!expected.hasNext())
            fail(target, QStringLiteral("match %1 is one Qt's expression does not find").arg(matches));
        const QRegularExpressionMatch match = expected.next();
        int filled = 0;
        for (int k = 1; k <= groups; ++k) {
            const QString group = scan.group(k);
            if (group != match.captured(k))
                fail(target, QStringLiteral("match %1, group %2: %3, Qt's expression gives %4")
                                 .arg(matches)
                                 .arg(k)
                                 .arg(shown(group), shown(match.captured(k))));
            filled += group.isEmpty() ? 0 : 1;
        }
        FUZZ_CHECK(scan.group(0).isEmpty() && scan.group(groups + 1).isEmpty(),
                   QStringLiteral("a group outside 1..%1 gives text").arg(groups));
        noteShape(matches, filled);
    }
    if (expected.hasNext())
        fail(target, QStringLiteral("the scan stopped after %1 matches; Qt's expression finds more").arg(matches));
    noteShape(matches, 0);
}

} // namespace

void scanSearch(QByteArrayView input) { scanWith(__func__, markers::searchPattern(), 8, input); }
void scanCategory(QByteArrayView input) { scanWith(__func__, markers::categoryPattern(), 8, input); }
void scanRanking(QByteArrayView input) { scanWith(__func__, markers::rankingPattern(), 8, input); }
void scanChapter(QByteArrayView input) { scanWith(__func__, markers::chapterPattern(), 2, input); }

// Bytes as a page or a file holds them. Where Qt's GB18030 decoder finds them valid, the program
// must read the same text; the text, written back, must read back the same (characters GBK
// lacks as "?").
void gbkDecode(QByteArrayView input)
{
    const QString text = codepage::fromAnsi(input);
    FUZZ_CHECK(text.size() <= input.size(), QStringLiteral("more characters than bytes"));

    QStringDecoder reference("GB18030", QStringConverter::Flag::Stateless);
    const QString expected = reference.decode(input);
    if (!reference.hasError())
        FUZZ_CHECK(text == expected,
                   QStringLiteral("%1 reads as %2, Qt's GB18030 decoder gives %3")
                       .arg(QString::fromLatin1(input.toByteArray().toHex()), shown(text), shown(expected)));
    checkEncoding(__func__, text);
}

namespace {

// A section or key name the file can hold as it is: no line break, no "=", "[" or "]", no
// blanks around it, and every character in GBK.
bool plainName(const QString &name)
{
    if (name.isEmpty() || isBlank(name.front()) || isBlank(name.back()))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('=') || c == QLatin1Char('[')
            || c == QLatin1Char(']'))
            return false;
    }
    return codepage::fromAnsi(codepage::toAnsi(name)) == name;
}

bool sameName(const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) == 0; }

QList<platform::IniFile::Entry> withoutKey(QList<platform::IniFile::Entry> entries, const QString &key)
{
    entries.removeIf([&](const platform::IniFile::Entry &e) { return sameName(e.first, key); });
    return entries;
}

using fuzz::shown; // beside the one below

QString shown(const QList<platform::IniFile::Entry> &entries)
{
    QString out;
    for (const auto &[key, value] : entries)
        out += shown(key) + QLatin1Char('=') + shown(value) + QLatin1Char(' ');
    return out;
}

} // namespace

// Input: section, key, value, another section name and the file's bytes, separated by zero
// bytes. The file is parsed, one value written and the file read back: the value is stored
// trimmed as written and reads back without one pair of enclosing quotes, every other entry is
// unchanged.
void iniFile(QByteArrayView input)
{
    const auto parts = pieces(input, 5);
    const QString section = utf8(parts[0]);
    const QString key = utf8(parts[1]);
    QString value = utf8(parts[2]);
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString other = utf8(parts[3]);
    const QString path = scratchFolder() + QStringLiteral("fuzz.ini");
    writeFile(path, parts[4]);

    constexpr int everything = std::numeric_limits<int>::max();
    const QString missing = QStringLiteral("\x01missing");
    platform::IniFile ini(path);
    const auto sectionBefore = ini.readSection(section, everything);
    const auto otherBefore = ini.readSection(other, everything);

    // A single read finds the first entry of that key, as the whole section lists it.
    for (qsizetype i = 0; i < sectionBefore.size() && i < 16; ++i) {
        const QString &k = sectionBefore[i].first;
        const auto first = std::find_if(sectionBefore.begin(), sectionBefore.end(),
                                        [&](const platform::IniFile::Entry &e) { return sameName(e.first, k); });
        const QString read = ini.readString(section, k, missing, everything);
        FUZZ_CHECK(read == first->second, QStringLiteral("key %1 reads as %2, the section lists %3")
                                              .arg(shown(k), shown(read), shown(first->second)));
    }

    try {
        ini.writeString(section, key, value);
    } catch (const platform::Error &) {
        FUZZ_CHECK(readFile(path) == parts[4], QStringLiteral("a failed write changed the file"));
        return;
    }
    if (!plainName(section) || !plainName(key))
        return;

    // A UTF-16 file holds any text; a GBK one what GBK can.
    const bool utf16 = parts[4].startsWith("\xFF\xFE");
    const QString stored = trimBlanks(utf16 ? value : codepage::fromAnsi(codepage::toAnsi(value)));
    const QString read = ini.readString(section, key, missing, everything);
    FUZZ_CHECK(read == withoutEnclosingQuotes(stored), QStringLiteral("[%1] %2 was written as %3 and reads back as %4")
                                                           .arg(shown(section), shown(key), shown(value), shown(read)));
    const auto asStored = ini.readSectionAsStored(section);
    const auto entry = std::find_if(asStored.begin(), asStored.end(),
                                    [&](const platform::IniFile::Entry &e) { return sameName(e.first, key); });
    FUZZ_CHECK(
        entry != asStored.end() && entry->second == stored,
        QStringLiteral("[%1] %2 was written as %3 and is stored as %4")
            .arg(shown(section), shown(key), shown(value), shown(entry == asStored.end() ? missing : entry->second)));
    const auto sectionAfter = ini.readSection(section, everything);
    FUZZ_CHECK(withoutKey(sectionAfter, key) == withoutKey(sectionBefore, key),
               QStringLiteral("writing %1 changed other keys of [%2]: before %3, after %4")
                   .arg(shown(key), shown(section), shown(sectionBefore), shown(sectionAfter)));
    if (!sameName(other, section)) {
        const auto otherAfter = ini.readSection(other, everything);
        FUZZ_CHECK(otherAfter == otherBefore,
                   QStringLiteral("writing [%1] %2 changed section [%3]: before %4, after %5")
                       .arg(shown(section), shown(key), shown(other), shown(otherBefore), shown(otherAfter)));
    }
}

namespace {

bool isLineBreak(QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); }

void checkSplitting(const QString &value)
{
    const QStringList parts = store::splitFavourite(value);
    qsizetype separators = 0;
    for (const QChar c : value)
        separators += (c == QLatin1Char('|') || isLineBreak(c)) ? 1 : 0;
    FUZZ_CHECK(parts.size() <= separators + 1, QStringLiteral("%1 parts from %2").arg(parts.size()).arg(shown(value)));
    for (const QString &part : parts) {
        FUZZ_CHECK(!part.isEmpty() && !isLineBreak(part.front()) && value.contains(part),
                   QStringLiteral("part %1 of %2").arg(shown(part), shown(value)));
    }
    if (const auto fields = store::favouriteFields(value)) {
        FUZZ_CHECK(fields->size() == 8, QStringLiteral("%1 fields from %2").arg(fields->size()).arg(shown(value)));
        if (parts.size() == 8)
            FUZZ_CHECK(*fields == parts, QStringLiteral("the fields of %1 are not its eight parts").arg(shown(value)));
    } else {
        FUZZ_CHECK(parts.size() != 8 && value.count(QLatin1Char('|')) != 7,
                   QStringLiteral("%1 is not shown").arg(shown(value)));
    }
}

// Eight fields without "|" are stored and shown again as they were, each line break as a blank.
void checkRoundTrip(const QStringList &fields)
{
    const QString value = store::favouriteValue(fields);
    FUZZ_CHECK(!value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n'))
                   && value.count(QLatin1Char('|')) == 7,
               QStringLiteral("stored as %1").arg(shown(value)));
    QStringList expected;
    for (QString field : fields) {
        field.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        field.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        expected.append(field);
    }
    const auto shownFields = store::favouriteFields(value);
    FUZZ_CHECK(shownFields && *shownFields == expected, QStringLiteral("%1 is stored as %2 and shown as %3 fields")
                                                            .arg(shown(expected.join(QLatin1Char('/'))), shown(value))
                                                            .arg(shownFields ? shownFields->size() : -1));
}

// shoucang.ini of arbitrary bytes: rewriting the favourites after a deletion from an empty list
// (no row stands for any of them) keeps every favourite the loader shows, in order, at the front;
// the count returned is the run of keys the loader reads afterwards.
void checkRewrite(QByteArrayView file)
{
    platform::setProgramFolder(scratchFolder());
    writeFile(store::favouritesPath(), file);
    const QStringList before = store::readFavouritesInOrder();
    const int kept = store::rewriteAfterDeletion({}, -1);
    const QStringList after = store::readFavouritesInOrder();
    FUZZ_CHECK(after.size() == kept && after.mid(0, before.size()) == before,
               QStringLiteral("%1 favourites before the rewrite, %2 after (%3 kept); first before %4")
                   .arg(before.size())
                   .arg(after.size())
                   .arg(kept)
                   .arg(shown(before.value(0))));
}

} // namespace

// The first byte chooses: even, the rest is a stored value (UTF-8) that is split, and, cut at
// zero bytes into eight fields, a book row that is stored and shown again; odd, the rest is a
// shoucang.ini whose favourites are rewritten.
void favourites(QByteArrayView input)
{
    if (input.isEmpty())
        return;
    const QByteArrayView rest = input.sliced(1);
    if (uchar(input[0]) & 1) {
        checkRewrite(rest);
        return;
    }
    const QString text = utf8(rest);
    checkSplitting(text);
    const QStringList fields = text.split(QChar(0));
    if (fields.size() == 8 && !text.contains(QLatin1Char('|')))
        checkRoundTrip(fields);
}

// A chapter's markup turned into text for an exported file, and that text escaped for XHTML.
void exportText(QByteArrayView input)
{
    const QString html = utf16Units(input);
    const QString text = library::plainText(html);
    FUZZ_CHECK(text.size() <= html.size(), QStringLiteral("the text %1 is longer than its page").arg(shown(text)));
    FUZZ_CHECK(!text.contains(u'\r') && !text.startsWith(u'\n') && !text.endsWith(u'\n'),
               QStringLiteral("the text %1 keeps a page's line break").arg(shown(text)));
    // Text without markup, entities or line breaks comes out as it went in.
    if (!html.contains(u'<') && !html.contains(u'&') && !html.contains(u'\r') && !html.contains(u'\n'))
        FUZZ_CHECK(text == html, QStringLiteral("plain text %1 became %2").arg(shown(html), shown(text)));
    FUZZ_CHECK(!library::plainTitle(html).contains(u'\n'), QStringLiteral("a title of several lines"));

    const QString xml = library::xmlText(html);
    for (qsizetype i = 0; i < xml.size(); ++i) {
        const char16_t u = xml[i].unicode();
        if (QChar::isHighSurrogate(u)) {
            FUZZ_CHECK(i + 1 < xml.size() && xml[i + 1].isLowSurrogate(),
                       QStringLiteral("a lone surrogate in %1").arg(shown(xml)));
            ++i;
            continue;
        }
        FUZZ_CHECK(!QChar::isSurrogate(u) && u != 0xfffe && u != 0xffff && (u >= 0x20 || u == u'\t' || u == u'\n'),
                   QStringLiteral("a character XML cannot carry in %1").arg(shown(xml)));
        FUZZ_CHECK(u != u'<' && u != u'>' && u != u'"', QStringLiteral("markup left in %1").arg(shown(xml)));
        if (u == u'&') {
            const QStringView rest = QStringView(xml).sliced(i);
            FUZZ_CHECK(rest.startsWith(u"&amp;") || rest.startsWith(u"&lt;") || rest.startsWith(u"&gt;")
                           || rest.startsWith(u"&quot;"),
                       QStringLiteral("a bare & in %1").arg(shown(xml)));
        }
    }
}

const std::vector<Target> &targets()
{
    static const std::vector<Target> all = {
        {"form_encode", formEncode},   {"jiequ", jiequ},
        {"scan_search", scanSearch},   {"scan_category", scanCategory},
        {"scan_ranking", scanRanking}, {"scan_chapter", scanChapter},
        {"gbk_decode", gbkDecode},     {"ini_file", iniFile},
        {"favourites", favourites},    {"page_clean", pageClean},
        {"export_text", exportText},
    };
    return all;
}

const Target *findTarget(const char *name)
{
    for (const Target &t : targets())
        if (std::strcmp(t.name, name) == 0)
            return &t;
    return nullptr;
}

} // namespace fuzz
