// Taking text out of pages: GBK decoding, the form encoding, jiequ and the pattern scan.
#include "chapter_bytes.h"
#include "markers.h"
#include "platform/codepage.h"
#include "printers.h"
#include "site.h"
#include "site_pages.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QList>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using site::formEncode;
using site::jiequ;
using site::PatternScan;
using sitepages::chapterCell;

namespace {

QString u(const char *utf8) { return QString::fromUtf8(utf8); }

QList<QStringList> scanAll(const QString &pattern, const QString &text)
{
    QList<QStringList> rows;
    PatternScan scan(pattern, text);
    const int groups = scan.groupCount();
    while (scan.next()) {
        QStringList row;
        for (int k = 1; k <= groups; ++k)
            row << scan.group(k);
        rows << row;
    }
    return rows;
}

} // namespace

// --- code page ------------------------------------------------------------------------------

TEST(Codepage, RoundTripsChineseText)
{
    const QString text = u("小说阅读器 Ver2.0：第一章「开始」");
    const QByteArray gbk = codepage::toAnsi(text);
    EXPECT_EQ(gbk.left(4), QByteArray("\xD0\xA1\xCB\xB5"));
    EXPECT_EQ(codepage::fromAnsi(gbk), text);
}

TEST(Codepage, CharactersOutsideGbkBecomeQuestionMarks)
{
    EXPECT_EQ(codepage::toAnsi(u("a😀b한c")), QByteArray("a?b?c"));
}

TEST(Codepage, InvalidBytesDecodeToReplacementCharacters)
{
    struct Case {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {QByteArray("a\xFF"
                    "b"),
         u("a\xEF\xBF\xBD"
           "b")},
        {QByteArray("ab\xC4"), u("ab\xEF\xBF\xBD")}, // lone lead byte at the very end
        {QByteArray("\xC4\n"
                    "x"),
         u("\xEF\xBF\xBD\nx")},                                      // lead byte before a non-trail
        {QByteArray("\xC4\xE3\xBA"), u("\xE4\xBD\xA0\xEF\xBF\xBD")}, // 你 then a cut character
        {QByteArray("\x81\x30\x81\x30"), QString(QChar(0x80))},      // a four-byte GB18030 code
        {QByteArray(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(codepage::fromAnsi(c.bytes), c.text) << c.bytes.toHex().constData();
}

// Code page 936 maps the euro sign to the single byte 0x80, both ways; everything else reads as
// GB18030, whose two-byte code A2E3 is the euro sign too.
TEST(Codepage, TheEuroSignIsTheSingleByte0x80)
{
    EXPECT_EQ(codepage::toAnsi(u("€")), QByteArray("\x80"));
    EXPECT_EQ(codepage::toAnsi(u("价€5")), QByteArray("\xBC\xDB\x80"
                                                      "5"));
    struct Case {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {QByteArray("\x80"), u("€")},
        {QByteArray("a\x80"
                    "b"),
         u("a€b")},
        {QByteArray("\x80\x80"), u("€€")},
        {QByteArray("\xBC\xDB\x80"
                    "5"),
         u("价€5")},
        {QByteArray("\xA2\xE3"), u("€")},
        {QByteArray("\x81\x80"), u("\xE4\xBA\x90")}, // 0x80 as a trail byte stays in its character
        {QByteArray("\xC4\x80"), u("\xE8\x86\xA7")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(codepage::fromAnsi(c.bytes), c.text) << c.bytes.toHex().constData();
}

TEST(Codepage, DecodingAgreesWithTheConverterOnEveryTwoByteCode)
{
    QByteArray all;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F)
                all.append(char(lead)).append(char(trail));
    QStringDecoder reference("GB18030");
    EXPECT_EQ(codepage::fromAnsi(all), reference.decode(all));
}

// Every four-byte code, each followed by a line feed, against one converter call: the BMP codes
// of the table, the supplementary planes and the codes that are no character.
TEST(Codepage, DecodingAgreesWithTheConverterOnEveryFourByteCode)
{
    QByteArray all;
    all.reserve(126 * 10 * 126 * 10 * 5);
    for (int b1 = 0x81; b1 <= 0xFE; ++b1)
        for (int b2 = 0x30; b2 <= 0x39; ++b2)
            for (int b3 = 0x81; b3 <= 0xFE; ++b3)
                for (int b4 = 0x30; b4 <= 0x39; ++b4)
                    all.append(char(b1)).append(char(b2)).append(char(b3)).append(char(b4)).append('\n');
    QStringDecoder reference("GB18030");
    EXPECT_TRUE(codepage::fromAnsi(all) == reference.decode(all));
}

namespace {

// Decoding as it was done before the tables, the converter called per four-byte code: the
// reference the fast decoder must match on every input.
QString decodedPerCode(QByteArrayView bytes)
{
    const auto *in = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    const auto isLead = [](uchar b) { return b >= 0x81 && b <= 0xFE; };
    const auto isTrail = [](uchar b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; };
    const auto isDigit = [](uchar b) { return b >= 0x30 && b <= 0x39; };
    QString text;
    qsizetype i = 0;
    while (i < n) {
        const uchar b = in[i];
        if (b < 0x80) {
            text += QChar(char16_t(b));
            ++i;
            continue;
        }
        if (isLead(b) && i + 1 < n) {
            if (isTrail(in[i + 1])) {
                text += QStringDecoder("GB18030").decode(bytes.sliced(i, 2));
                i += 2;
                continue;
            }
            if (isDigit(in[i + 1]) && i + 3 < n && isLead(in[i + 2]) && isDigit(in[i + 3])) {
                text += QStringDecoder("GB18030").decode(bytes.sliced(i, 4));
                i += 4;
                continue;
            }
        }
        text += QChar(b == 0x80 ? 0x20AC : 0xFFFD);
        ++i;
    }
    return text;
}

// Random pages built from the classes of bytes that decide the decoder's path.
QByteArray randomPage(std::mt19937 &random, int pieces)
{
    QByteArray page;
    const auto byteIn = [&random](int low, int high) {
        return char(std::uniform_int_distribution<int>(low, high)(random));
    };
    for (int k = 0; k < pieces; ++k) {
        switch (std::uniform_int_distribution<int>(0, 7)(random)) {
        case 0:
            page += byteIn(0x00, 0x7F);
            break; // ASCII
        case 1:
            page += byteIn(0x81, 0xFE);
            page += byteIn(0x40, 0xFE);
            break; // two bytes
        case 2:    // four bytes, any
            page += byteIn(0x81, 0xFE);
            page += byteIn(0x30, 0x39);
            page += byteIn(0x81, 0xFE);
            page += byteIn(0x30, 0x39);
            break;
        case 3: // four bytes, BMP
            page += byteIn(0x81, 0x84);
            page += byteIn(0x30, 0x39);
            page += byteIn(0x81, 0xFE);
            page += byteIn(0x30, 0x39);
            break;
        case 4:
            page += byteIn(0x80, 0xFF);
            break; // lone high byte
        case 5:
            page += byteIn(0x81, 0xFE);
            page += byteIn(0x30, 0x39);
            break; // cut four-byte
        case 6:
            page += "\x80\xFF\x7F";
            break; // euro, FF, DEL
        default:
            page += byteIn(0x00, 0xFF);
            break; // anything
        }
    }
    return page;
}

// --- A chapter cut out of a very large answer, a part at a time ---------------------------------

// What tiaozhuan writes of an answer decoded whole: the wrapped cut in GBK and a line break.
QByteArray writtenWhole(const QByteArray &answer, const QString &before, const QString &after)
{
    const QString text = jiequ(codepage::fromAnsi(answer), markers::contentLeft(), markers::contentRight());
    return codepage::toAnsi(before + text + after) + "\r\n";
}

QByteArray writtenInParts(const QByteArray &answer, const QString &before, const QString &after)
{
    const std::optional<chapterbytes::Cut> cut =
        chapterbytes::cut(answer, markers::contentLeft(), markers::contentRight());
    if (!cut)
        return "no cut";
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    EXPECT_TRUE(chapterbytes::write(out, answer, *cut, before, after));
    return bytes;
}

// Byte for byte the page file the whole-text way writes, whatever the answer holds: invalid
// bytes, four-byte codes (some beyond the BMP), lead bytes before the markers, markers missing,
// repeated or in the wrong order; and parts that end inside a character.
TEST(ChapterBytes, WritesWhatTheWholeTextWayWrites)
{
    const QByteArray left = codepage::toAnsi(markers::contentLeft());
    const QByteArray right = codepage::toAnsi(markers::contentRight());
    const QByteArray pieces[] = {"abc",
                                 codepage::toAnsi(u("江水流春")),
                                 "\x81\x30\x81\x30",
                                 "\x95\x32\x82\x36",
                                 "\xFF",
                                 "\x80",
                                 "\x81",
                                 "\x81\x39",
                                 "<",
                                 "\r\n",
                                 left,
                                 right};
    std::mt19937 random(31);
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)) - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 3000; ++round) {
        QByteArray answer;
        for (int k = length(random); k > 0; --k)
            answer += pieces[pick(random)];
        const QString before = round % 2 ? u("<b><body bgcolor=#FFF8DC>") : QString();
        const QString after = round % 2 ? u("</body></b>") : QString();
        ASSERT_EQ(writtenInParts(answer, before, after), writtenWhole(answer, before, after))
            << answer.toHex().toStdString();
    }
}

// A long answer, decoded a megabyte at a time: characters cut by a part's end come whole.
TEST(ChapterBytes, WritesALongAnswerWhole)
{
    QByteArray answer = "head" + codepage::toAnsi(markers::contentLeft());
    const QByteArray line = codepage::toAnsi(u("　　江水流春去欲尽，江潭落月复西斜。<br>")) + "\x95\x32\x82\x36";
    while (answer.size() < 3 * 1024 * 1024 + 7)
        answer += line;
    answer += codepage::toAnsi(markers::contentRight()) + "tail";
    EXPECT_EQ(writtenInParts(answer, u("<b>"), u("</b>")), writtenWhole(answer, u("<b>"), u("</b>")));
}

} // namespace

TEST(Codepage, DecodingMatchesTheConverterPerCodeOnRandomPages)
{
    std::mt19937 random(21);
    for (int round = 0; round < 3000; ++round) {
        const QByteArray page = randomPage(random, 1 + round % 40);
        ASSERT_EQ(codepage::fromAnsi(page), decodedPerCode(page)) << page.toHex().constData();
    }
}

// A page decoded a piece at a time reads as the page decoded whole, wherever the pieces end.
TEST(Codepage, DecodingInPiecesMatchesDecodingWhole)
{
    std::mt19937 random(22);
    for (int round = 0; round < 2000; ++round) {
        const QByteArray page = randomPage(random, 1 + round % 30);
        QString text;
        qsizetype decoded = 0;
        for (qsizetype end = 0; end <= page.size(); end += std::uniform_int_distribution<int>(1, 5)(random))
            decoded += codepage::appendFromAnsi(text, QByteArrayView(page).first(end).sliced(decoded), false);
        codepage::appendFromAnsi(text, QByteArrayView(page).sliced(decoded), true);
        ASSERT_EQ(text, codepage::fromAnsi(page)) << page.toHex().constData();
    }
}

// Long pages, where the decoder settles 64 bytes at a time: pages of one class of bytes each
// (runs of lead bytes pair up from either end, lead bytes and digits make four-byte codes) and of
// all classes mixed, whole and in pieces, against the converter per code.
TEST(Codepage, LongPagesDecodeAsTheConverterPerCode)
{
    std::mt19937 random(23);
    const auto bytesFrom = [&random](std::initializer_list<std::pair<int, int>> ranges, int size) {
        const std::vector<std::pair<int, int>> pick(ranges);
        QByteArray page;
        for (int k = 0; k < size; ++k) {
            const auto [low, high] = pick[std::uniform_int_distribution<size_t>(0, pick.size() - 1)(random)];
            page += char(std::uniform_int_distribution<int>(low, high)(random));
        }
        return page;
    };
    struct Kind {
        const char *name;
        std::function<QByteArray(int)> make;
    } kinds[] = {
        {"any byte",
         [&](int size) {
             return bytesFrom({{0x00, 0xFF}}, size);
         }},
        {"lead bytes only",
         [&](int size) {
             return bytesFrom({{0x81, 0xFE}}, size);
         }},
        {"lead bytes and ASCII trails",
         [&](int size) {
             return bytesFrom({{0x81, 0xFE}, {0x40, 0x7F}}, size);
         }},
        {"lead bytes and digits",
         [&](int size) {
             return bytesFrom({{0x81, 0x84}, {0x90, 0x9F}, {0x30, 0x39}}, size);
         }},
        {"ASCII, now and then a high byte",
         [&](int size) {
             return bytesFrom({{0x20, 0x7E}, {0x20, 0x7E}, {0x20, 0x7E}, {0x80, 0xFF}}, size);
         }},
        {"lead bytes before bytes below 0x30",
         [&](int size) {
             return bytesFrom({{0x81, 0xFF}, {0x00, 0x2F}}, size);
         }},
        {"the classes in pieces", [&](int size) { return randomPage(random, size / 2); }},
    };
    std::vector<std::pair<QString, QByteArray>> pages;
    for (const Kind &kind : kinds)
        for (int size : {63, 64, 65, 66, 67, 68, 130, 131, 200, 1000, 4000, 4001})
            pages.emplace_back(QString::fromUtf8(kind.name), kind.make(size));
    // Each kind of character at every place around the ends of the first two blocks.
    for (const QByteArray &piece : {QByteArray("\x81\x30\x81\x30"), QByteArray("\x90\x30\x81\x30"),
                                    QByteArray("\xC4\xE3"), QByteArray("\x81\x30\x81"), QByteArray("\x80")})
        for (int before = 0; before <= 140; ++before)
            pages.emplace_back(QStringLiteral("at %1").arg(before),
                               QByteArray(before, 'a') + piece + QByteArray(70, 'b') + piece);
    for (const auto &[kind, page] : pages) {
        const QString expected = decodedPerCode(page);
        ASSERT_EQ(codepage::fromAnsi(page), expected) << kind.toStdString() << ": " << page.toHex().constData();
        QString text;
        qsizetype decoded = 0;
        for (qsizetype end = 0; end <= page.size(); end += std::uniform_int_distribution<int>(1, 150)(random))
            decoded += codepage::appendFromAnsi(text, QByteArrayView(page).first(end).sliced(decoded), false);
        codepage::appendFromAnsi(text, QByteArrayView(page).sliced(decoded), true);
        ASSERT_EQ(text, expected) << kind.toStdString() << " in pieces: " << page.toHex().constData();
    }
}

// --- form encoding --------------------------------------------------------------------------

TEST(FormEncoding, Table)
{
    struct Case {
        QString text;
        QString encoded;
    } cases[] = {
        {u("two words"), u("two+words")},
        {u("斗罗 大陆"), u("%B6%B7%C2%DE+%B4%F3%C2%BD")},
        {u("~"), u("%7E")},
        {u("!$'()*-.@_"), u("!$'()*-.@_")},
        {u("AZaz09"), u("AZaz09")},
        {u("a&b=c+d%/?#"), u("a%26b%3Dc%2Bd%25%2F%3F%23")},
        {u("tab\there"), u("tab%09here")},
        {u("😀"), u("%3F")},
        {u("价€"), u("%BC%DB%80")},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formEncode(c.text), c.encoded) << c.text.toStdString();
}

TEST(FormEncoding, StopsAtTheFirstZero)
{
    EXPECT_EQ(formEncode(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")), u("ab"));
}

// --- jiequ ----------------------------------------------------------------------------------

TEST(Jiequ, Table)
{
    struct Case {
        const char *text, *left, *right, *expected, *why;
    } cases[] = {
        {"xx<a>middle</a>yy", "<a>", "</a>", "middle", "both present in order"},
        {"</a>xx<a>middle</a>", "<a>", "</a>", "", "right marker first, even when it occurs again later"},
        {"ab<a></a>", "<a>", "</a>", "", "right marker right at the end of the left one"},
        {"<a<a>b>", "<a>", "a>", "", "right marker begins inside the left one"},
        {"xx<a>middle", "<a>", "</a>", "", "right marker absent"},
        {"nothing here", "<a>", "</a>", "", "both absent"},
        {"abcdefg</a>", "<L>", "</a>", "cdefg", "left absent: characters L to q-1"},
        {"ab</a>", "<L>", "</a>", "", "left absent, right at L or before"},
        {"abc</a>", "<L>", "</a>", "c", "left absent, right at L+1: one character"},
        {"", "<a>", "</a>", "", "empty text"},
        {"a<a>b</a>", "", "</a>", "a<a>b<", "empty left marker: start 0 counts as 1, length unchanged"},
        {"a<a>b</a>", "<a>", "", "", "empty right marker never occurs"},
        {"<A>x</a><a>y</a>", "<a>", "</a>", "", "markers are case-sensitive"},
        {"全文长度：12345字</td>", "全文长度：", "</td>", "12345字", "CJK markers count characters"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(jiequ(u(c.text), u(c.left), u(c.right)), u(c.expected)) << c.why;
}

TEST(Jiequ, LeftAbsentExampleCutsCharactersThreeToSeven)
{
    // A left marker of three characters and a right marker at position 8: characters 3 to 7.
    EXPECT_EQ(jiequ(u("1234567</x>"), u("<L>"), u("</x>")), u("34567"));
}

// --- pattern scan ---------------------------------------------------------------------------

// The three listing patterns, each on a page of rows of its kind, all with the same eight fields:
// the eight fields of the first row.
struct RowPatternCase {
    const char *name;
    QString (*pattern)();
    QString (*row)(const QStringList &fields);
    qsizetype rows;
    const char *fields[8];
};

class RowPatterns : public ::testing::TestWithParam<RowPatternCase> { };

TEST_P(RowPatterns, ReadEightFields)
{
    const RowPatternCase &c = GetParam();
    QStringList fields;
    for (const char *field : c.fields)
        fields << u(field);
    QString page;
    for (qsizetype i = 0; i < c.rows; ++i)
        page += c.row(fields);
    const auto rows = scanAll(c.pattern(), sitepages::listingPage(page));
    ASSERT_EQ(rows.size(), c.rows);
    EXPECT_EQ(rows[0], fields);
}

INSTANTIATE_TEST_SUITE_P(
    PatternScan, RowPatterns,
    ::testing::Values(RowPatternCase{"Search",
                                     markers::searchPattern,
                                     sitepages::searchRow,
                                     2,
                                     {"http://s/book/1.html", "春江花月", "http://s/1/9.html", "第九章", "张若虚",
                                      "12K", "2026-12-01", "连载"}},
                      // The status's font tag stays out of group 8.
                      RowPatternCase{"Category",
                                     markers::categoryPattern,
                                     sitepages::categoryRow,
                                     1,
                                     {"http://s/book/2.html", "静夜思", "http://s/2/3.html", "第三章", "李白", "8K",
                                      "12-01", "完成"}},
                      // Group 8 begins after the first ">" behind the update cell, so it keeps the font tag.
                      RowPatternCase{"Ranking",
                                     markers::rankingPattern,
                                     sitepages::rankingRow,
                                     1,
                                     {"http://s/book/3.html", "登鹳雀楼", "http://s/3/1.html", "第一章", "王之涣", "5K",
                                      "12-02", "<font color=\"blue\">连载"}}),
    [](const ::testing::TestParamInfo<RowPatternCase> &info) { return std::string(info.param.name); });

TEST(PatternScan, ChapterPatternKeepsTitlesAsTheyStand)
{
    const QString page = chapterCell(u("101.html"), u("第一章 春"))
                         + chapterCell(u("102.html"), u("第二章\r\n夏"))
                         // Quotes the site does not use: the pattern takes any one character there.
                         + u("<td><a href='103.html'>A &amp; B</a></td>")
                         + chapterCell(u("x.html"), u("not a chapter"));
    const auto rows = scanAll(markers::chapterPattern(), page);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (QStringList{u("101.html"), u("第一章 春")}));
    EXPECT_EQ(rows[1], (QStringList{u("102.html"), u("第二章\r\n夏")}));
    EXPECT_EQ(rows[2], (QStringList{u("103.html"), u("A &amp; B")}));
}

TEST(PatternScan, GroupsCrossLineBreaksButLiteralBlanksDoNot)
{
    // A line break inside a group matches; a line break where the pattern has a blank does not.
    EXPECT_EQ(scanAll(u("<b> (.*?)</b>"), u("<b> one\ntwo</b>")), (QList<QStringList>{{u("one\ntwo")}}));
    EXPECT_TRUE(scanAll(u("<b> (.*?)</b>"), u("<b>\none</b>")).isEmpty());
}

TEST(PatternScan, PatternLengthsAreExact)
{
    EXPECT_EQ(markers::searchPattern().size(), 261);
    EXPECT_EQ(markers::categoryPattern().size(), 296);
    EXPECT_EQ(markers::rankingPattern().size(), 270);
    for (const QString &p : {markers::searchPattern(), markers::categoryPattern(), markers::rankingPattern()})
        EXPECT_EQ(PatternScan(p, QString()).groupCount(), 8);
}

TEST(PatternScan, EmptyMatchesAreRefusedAndUnsetGroupsAreEmpty)
{
    // "a*" could match empty at every position: only the non-empty matches come out.
    EXPECT_EQ(scanAll(u("(a*)"), u("baab")), (QList<QStringList>{{u("aa")}}));
    // Group 1 did not take part; group 3 lies above the highest that did.
    PatternScan scan(u("(x)?(y)(z)?"), u("y"));
    ASSERT_TRUE(scan.next());
    EXPECT_EQ(scan.group(1), QString());
    EXPECT_EQ(scan.group(2), u("y"));
    EXPECT_EQ(scan.group(3), QString());
    EXPECT_EQ(scan.group(9), QString());
    EXPECT_FALSE(scan.next());
    EXPECT_FALSE(scan.next());
}

// A group read without a copy of its own reads as the copy does, whether the text is scanned in
// its own UTF-16 or, holding a lone surrogate, as UTF-8; each view holds until the next read.
TEST(PatternScan, GroupViewsReadAsTheGroupsDo)
{
    const QString lone(QChar(0xD800));
    for (const QString &tail : {QString(), lone}) {
        SCOPED_TRACE(tail.isEmpty() ? "UTF-16" : "UTF-8");
        const QString text = u("<a>第一章</a><a>x</a><a>😀 二</a>") + tail;
        PatternScan copies(u("<a>(.*?)</a>()"), text);
        PatternScan views(u("<a>(.*?)</a>()"), text);
        int rows = 0;
        while (copies.next()) {
            ASSERT_TRUE(views.next());
            for (int k = 0; k <= 3; ++k)
                EXPECT_EQ(views.groupView(k).toString(), copies.group(k)) << k;
            ++rows;
        }
        EXPECT_FALSE(views.next());
        EXPECT_EQ(rows, 3);
        EXPECT_TRUE(views.groupView(1).isEmpty());
    }
}

TEST(PatternScan, EachMatchResumesWhereThePreviousEnded)
{
    EXPECT_EQ(scanAll(u("(aba)"), u("ababa aba")), (QList<QStringList>{{u("aba")}, {u("aba")}}));
    EXPECT_EQ(scanAll(u("^(.)"), u("xy\nz")), (QList<QStringList>{{u("x")}}));
}

TEST(PatternScan, ALibraryErrorEndsTheScanQuietly)
{
    // Catastrophic backtracking hits the match limit: no crash, no match, scan over.
    const QString text = QString(30, QLatin1Char('a')) + u("!");
    PatternScan scan(u("(a+)+$"), text);
    EXPECT_FALSE(scan.next());
    // A pattern the library refuses finds nothing.
    PatternScan broken(u("(unclosed"), u("unclosed"));
    EXPECT_FALSE(broken.next());
}

TEST(PatternScan, TextWithLoneSurrogatesAndInvalidBytesScans)
{
    const QString text = chapterCell(u("1.html"), QChar(0xD800));
    const auto rows = scanAll(markers::chapterPattern(), text);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0], u("1.html"));
}

TEST(PatternScan, CharactersBeyondTheBasicPlaneAndLoneSurrogates)
{
    const QString pair = QString::fromUcs4(U"\U0002A6A5"); // one character, two UTF-16 units
    const QChar high(0xD842), low(0xDEA5);
    struct Case {
        QString pattern, text;
        QList<QStringList> expected;
        const char *why;
    } cases[] = {
        {u("<b>(.)</b>"), u("<b>") + pair + u("</b>"), {{pair}}, "a pair is one character"},
        {markers::chapterPattern(),
         chapterCell(u("7.html"), u("第") + pair + u("章")),
         {{u("7.html"), u("第") + pair + u("章")}},
         "a pair inside a group stays whole"},
        {markers::chapterPattern(),
         chapterCell(u("7.html"), high + u("x")),
         {{u("7.html"), u("?x")}},
         "a lone high surrogate reads as ?"},
        {markers::chapterPattern(),
         chapterCell(u("7.html"), u("x") + low),
         {{u("7.html"), u("x?")}},
         "a lone low surrogate reads as ?"},
        {u("<b>(.)</b>"),
         u("<b>") + high + u("</b><b>") + pair + u("</b>"),
         {{u("?")}, {pair}},
         "a lone surrogate is one character; pairs elsewhere in the text stay whole"},
        {u("(x+)"), u("xx") + high, {{u("xx")}}, "a lone surrogate at the very end"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scanAll(c.pattern, c.text), c.expected) << c.why;
}

TEST(PatternScan, GrowsLinearlyWithThePage)
{
    // A guard against quadratic work (the UTF check over the rest of the subject at every
    // attempt), not a timing target: ten times the rows may not cost thirty times the time.
    auto page = [](int chapters) {
        QList<std::pair<QString, QString>> cells;
        for (int i = 0; i < chapters; ++i)
            cells.append({QStringLiteral("%1.html").arg(i + 1), QStringLiteral("第%1章 标题").arg(i + 1)});
        return sitepages::cataloguePage(cells);
    };
    // The best of several runs: another process on a busy machine only ever adds time, and a
    // quadratic scan stays a hundred times slower in every run.
    auto seconds = [&](const QString &text, int expected) {
        qint64 best = std::numeric_limits<qint64>::max();
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer timer;
            timer.start();
            EXPECT_EQ(scanAll(markers::chapterPattern(), text).size(), expected);
            best = std::min(best, timer.nsecsElapsed());
        }
        return double(best) + 1e6;
    };
    const QString small = page(2000), large = page(20000);
    EXPECT_LT(seconds(large, 20000), 30 * seconds(small, 2000));
}
