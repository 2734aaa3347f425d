// What the web view lays a long page in from: the cleaned page prepared for laying in by pieces
// (platform/pagesimplifier.h), and the text alone of a very large page (platform/pagetext.h).
#include "platform/pagecleaner.h"
#include "platform/pagesimplifier.h"
#include "platform/pagetext.h"

#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using platform::PageText;
namespace simplifier = platform::pagesimplifier;
namespace cleaner = platform::pagecleaner;

QString u(const char *utf8) { return QString::fromUtf8(utf8); }

simplifier::Page prepared(const QString &markup) { return simplifier::simplify(cleaner::cleanPage(markup)); }

// The text of markup without its tags, entities read.
QString textOf(QString markup)
{
    markup.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    return markup.replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
}

// --- Seams ---------------------------------------------------------------------------------------

// An ordinary page keeps its markup and its seams: after each line break and table where the
// text goes on, behind the start tags open there.
TEST(PageSimplifier, AnOrdinaryPageKeepsItsMarkupAndItsSeams)
{
    QString markup = u("<div style=\"margin-left:1em\"><font color=#226644>");
    for (int k = 0; k < 200; ++k)
        markup += u("第%1段，<b>粗体</b>正文<br><table border=1><tr><td>格</td></tr></table>后文<br>").arg(k);
    markup += u("</font></div>");
    const cleaner::Page cleaned = cleaner::cleanPage(markup);
    const simplifier::Page page = simplifier::simplify(cleaned);
    EXPECT_EQ(page.html, cleaned.html);
    ASSERT_EQ(page.seams.size(), cleaned.seams.size());
    for (qsizetype k = 0; k < page.seams.size(); ++k) {
        EXPECT_EQ(page.seams[k].at, cleaned.seams[k].at);
        EXPECT_EQ(page.openTagLists[page.seams[k].openTags], cleaned.openTagLists[cleaned.seams[k].openTags]);
    }
    EXPECT_TRUE(page.styleSheets.isEmpty());
    EXPECT_EQ(page.firstPieceEnd, 0);
}

// A paragraph that runs long without a line break gets seams between two of its characters: never
// next to a blank or inside an entity, and no further apart than the bound allows.
TEST(PageSimplifier, ALongParagraphGetsSeamsBetweenItsCharacters)
{
    QString markup = u("<p><b>");
    for (int k = 0; k < 3000; ++k)
        markup += u("江水 &amp; 流春去欲尽。<i>斜体</i>");
    markup += u("</b></p>");
    const simplifier::Page page = prepared(markup);
    ASSERT_GE(page.seams.size(), page.html.size() / simplifier::longestRunWithoutSeam - 1);
    qsizetype previous = 0;
    for (const cleaner::Page::Seam &seam : page.seams) {
        EXPECT_LE(seam.at - previous, simplifier::longestRunWithoutSeam + 64);
        previous = seam.at;
        const QChar before = page.html[seam.at - 1];
        const QChar after = page.html[seam.at];
        EXPECT_FALSE(before.isSpace() || after.isSpace()) << seam.at;
        EXPECT_NE(after, u'<');
        const qsizetype amp = page.html.lastIndexOf(u'&', seam.at - 1);
        EXPECT_TRUE(amp < 0 || page.html.indexOf(u';', amp) < seam.at) << "inside an entity at " << seam.at;
        // Behind the tags open there, the rest reads as the page does from there on.
        const QString &openTags = page.openTagLists[seam.openTags];
        EXPECT_TRUE(openTags.startsWith(u("<p><b>"))) << qPrintable(openTags);
    }
}

// Inside a list or preformatted text there is no seam: the text engine lays them out whole.
TEST(PageSimplifier, NoSeamInsideAListOrPreformattedText)
{
    QString items;
    for (int k = 0; k < 400; ++k)
        items += u("<li>第%1项，一行文字<br>续行</li>").arg(k);
    const simplifier::Page page = prepared(u("<ul>") + items + u("</ul>尾"));
    for (const cleaner::Page::Seam &seam : page.seams)
        EXPECT_GT(seam.at, page.html.indexOf(u("</ul>")));
}

// --- Flattening ----------------------------------------------------------------------------------

// A table whose text passes the bound goes: its cells follow one another after a blank, its rows
// each end a line, and the seams after those lines let the page come in by pieces. A small table
// stays.
TEST(PageSimplifier, ATableOfTooMuchTextIsFlattened)
{
    QString rows;
    for (int k = 0; k < 180; ++k)
        rows += u("<tr><td>左%1").arg(k) + u("字").repeated(200) + u("</td><td>右</td></tr>");
    const QString small = cleaner::clean(u("<table border=1><tr><td>小表</td><td>格</td></tr></table>"));
    const simplifier::Page page = prepared(small + u("<table border=1>") + rows + u("</table>尾"));
    EXPECT_EQ(page.html.count(u("<table")), 1);
    EXPECT_TRUE(page.html.startsWith(small)) << qPrintable(page.html.left(200));
    EXPECT_EQ(textOf(page.html), u("小表格") + textOf(page.html.mid(small.size())));
    EXPECT_TRUE(page.html.contains(u("左0") + u("字").repeated(200) + u(" 右<br>左1")));
    EXPECT_GE(page.seams.size(), 100);
}

TEST(PageSimplifier, AListOrPreformattedTextOfTooMuchTextIsFlattened)
{
    QString items, lines;
    for (int k = 0; k < 400; ++k) {
        items += u("<li>第%1项").arg(k) + u("字").repeated(100) + u("</li>");
        lines += u("第%1行").arg(k) + u("字").repeated(100) + u("\n");
    }
    const simplifier::Page list = prepared(u("<ol>") + items + u("</ol>"));
    EXPECT_FALSE(list.html.contains(u("<li")));
    EXPECT_EQ(list.html.count(u("<br>")), 400);
    const simplifier::Page pre = prepared(u("<pre>") + lines + u("</pre>"));
    EXPECT_FALSE(pre.html.contains(u("<pre")));
    EXPECT_GE(pre.html.count(u("<br>")), 399);
}

// --- Style sheets and the first piece ------------------------------------------------------------

TEST(PageSimplifier, StyleSheetsGoWithEveryPieceAndTheFirstPieceReachesPastTheBody)
{
    const simplifier::Page page = prepared(u("<style>p { color: red }</style><body bgcolor=#FFEEDD>正文<br>")
                                           + u("字").repeated(100) + u("<style>b { color: blue }</style>"));
    // As the cleaner writes them again.
    EXPECT_EQ(page.styleSheets, u("<style>p{color:red}</style><style>b{color:blue}</style>"));
    EXPECT_EQ(page.firstPieceEnd, page.html.indexOf(u("正文")));
    for (const cleaner::Page::Seam &seam : page.seams)
        EXPECT_GE(seam.at, page.firstPieceEnd);
}

// --- The text alone ------------------------------------------------------------------------------

QStringList linesOf(const QString &markup, qsizetype partSize = 0)
{
    PageText text;
    if (partSize <= 0) {
        text.read(markup, true);
    } else {
        for (qsizetype at = 0; at < markup.size(); at += partSize)
            text.read(QStringView(markup).sliced(at, std::min(partSize, markup.size() - at)),
                      at + partSize >= markup.size());
    }
    return text.takeLines();
}

TEST(PageText, LinesEndAtBreaksBlocksAndRowsAndBlanksCollapse)
{
    const QString markup = u("<body bgcolor=#FFF8DC><font color=#1E90FF><b>　　第一段，  江水\n 流春。<br><br>"
                             "<p>段落</p><p>二</p>"
                             "<table><tr><td>格一</td><td>格二</td></tr><tr><td>三</td></tr></table>"
                             "<script>var hidden = 1;</script><style>p{}</style>"
                             "<pre>  预排\n  格式</pre>&lt;实体&amp;&#x5B57;&gt;</b></font></body>");
    const QStringList expected = {u("　　第一段， 江水 流春。"),
                                  QString(),
                                  u("段落"),
                                  u("二"),
                                  u("格一 格二"),
                                  u("三"),
                                  u("  预排"),
                                  u("  格式"),
                                  u("<实体&字>")};
    EXPECT_EQ(linesOf(markup), expected);
    // The same, read in parts cut anywhere (inside tags, entities and characters).
    for (const qsizetype part : {1, 2, 3, 7, 64})
        EXPECT_EQ(linesOf(markup, part), expected) << part;
}

TEST(PageText, TheLookIsTheOneWhereTheTextBegins)
{
    PageText text;
    text.read(u("<body bgcolor=#FFF8DC><font color=#1E90FF><body bgcolor=#FFF8DC><b>正文</b></font>"
                "<i><font color=red>后</font></i>"),
              true);
    EXPECT_TRUE(text.textHasBegun());
    EXPECT_EQ(text.look().background, u("#FFF8DC"));
    EXPECT_EQ(text.look().colour, u("#1E90FF"));
    EXPECT_TRUE(text.look().bold);
    EXPECT_FALSE(text.look().italic);
}

// A line that runs on goes on in another, cut after a blank or at a break opportunity.
TEST(PageText, ALongLineGoesOnInAnother)
{
    const QString words = u("word ").repeated(1000);
    const QString han = u("字").repeated(2500);
    const QStringList lines = linesOf(words + u("<br>") + han);
    ASSERT_GE(lines.size(), 6);
    QString all = words + han;
    EXPECT_EQ(lines.join(QString()).remove(u' '), all.remove(u' '));
    for (const QString &line : lines) {
        EXPECT_LE(line.size(), PageText::longestLine);
        EXPECT_FALSE(line.startsWith(u(" ")));
    }
}

} // namespace
