// What the page cleaner writes for the text engine, whatever the page: a style sheet only inside
// a style element written, parsed and written again without markup; CSS lengths each within its
// range, anything the text engine could read otherwise dropped; pictures within their sizes each
// and together; table attributes and spans within theirs. (test_page_bounds lays the same pages
// out; the fuzz target page_clean checks these properties on arbitrary pages.)
#include "platform/pagecleaner.h"
#include "platform/stylecleaner.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <ostream>

namespace {

using platform::pagecleaner::clean;

QString repeated(const char *unit, int times) { return QString::fromUtf8(unit).repeated(times); }

// The text of the style elements of a cleaned page.
QStringList styleSheetsOf(const QString &cleaned)
{
    static const QRegularExpression style(QStringLiteral("<style>(.*?)</style>"));
    QStringList sheets;
    for (auto it = style.globalMatch(cleaned); it.hasNext();)
        sheets << it.next().captured(1);
    return sheets;
}

// --- Style sheets ----------------------------------------------------------------------------

TEST(StyleSheet, PastTheDepthLimitGoesWithItsText)
{
    // The style element's text is all that follows it: 3,000 tables as text, never as markup.
    const QString cleaned =
        clean(repeated("<div>", 40) + QStringLiteral("<style>") + repeated("<table><tr><td>格", 3000));
    EXPECT_FALSE(cleaned.contains(QLatin1String("<table")));
    EXPECT_FALSE(cleaned.contains(QLatin1String("<td")));
    EXPECT_FALSE(cleaned.contains(QLatin1String("<style")));
    EXPECT_FALSE(cleaned.contains(u'格'));
}

TEST(StyleSheet, PicturesSmuggledInItsTextGo)
{
    for (const QString &page :
         {repeated("<div>", 40) + QStringLiteral("<style>") + repeated("<img width=30000 height=30000>", 400),
          QStringLiteral("<style>") + repeated("<img width=30000 height=30000>", 400) + QStringLiteral("</style>x")}) {
        const QString cleaned = clean(page);
        EXPECT_FALSE(cleaned.contains(QLatin1String("<img"))) << cleaned.left(200).toStdString();
    }
}

TEST(StyleSheet, MarkupInsideItIsNeverWritten)
{
    const QString cleaned = clean(QStringLiteral("<style>p{color:red}<img src=/dev/zero width=30000>"
                                                 "<link rel=stylesheet href=x.css> a{color:blue}</style><p>江水</p>"));
    EXPECT_EQ(cleaned, QStringLiteral("<style>p{color:red}</style><p>江水</p>"));
    // Tables in a sheet are no tables.
    const QString tables = clean(QStringLiteral("<style>") + repeated("<table border=1><tr><td>格", 20)
                                 + QStringLiteral("</style><p>江水</p>"));
    EXPECT_EQ(tables, QStringLiteral("<p>江水</p>"));
}

TEST(StyleSheet, KeepsItsRulesAndMediaBlocksAndNothingThatLoads)
{
    const QString cleaned = clean(
        QStringLiteral("<style><!-- @import url(x.css); @charset \"gbk\";\n"
                       "p { margin-top: 2em; line-height: 150% }\n"
                       ".a > b, h1 { font: bold 500px/100 serif; background: #fff url(x.png) no-repeat }\n"
                       "@media screen { p { color: red } } @media print and (max-width: 1px) { p { color: blue } }\n"
                       "@font-face { font-family: x; src: url(x.ttf) } --></style><p>x</p>"));
    EXPECT_EQ(styleSheetsOf(cleaned),
              QStringList{QStringLiteral("p{margin-top:2em;line-height:150%}.a > b, h1{font:bold 200px/10 serif;"
                                         "background:#fff no-repeat}@media screen{p{color:red}}")});
}

TEST(StyleSheet, NothingKeptLeavesNoStyleElement)
{
    // (A page with a style sheet is laid out whole.)
    EXPECT_EQ(clean(QStringLiteral("<style>p{}</style><p>x</p>")), QStringLiteral("<p>x</p>"));
    EXPECT_EQ(clean(QStringLiteral("<style>p{-qt-block-indent:9}</style><p>x</p>")), QStringLiteral("<p>x</p>"));
}

TEST(StyleSheet, RulesAndDeclarationsOfAPageAreBounded)
{
    using namespace platform::stylecleaner;
    // Two sheets of 100 rules: the page keeps maxStyleRules.
    const QString sheet = QStringLiteral("<style>") + repeated("p{color:red}", 100) + QStringLiteral("</style>");
    EXPECT_EQ(styleSheetsOf(clean(sheet + sheet + QStringLiteral("x"))).join(QString()).count(u'{'), maxStyleRules);
    // One rule of 1,000 declarations: the page keeps maxStyleDeclarations.
    const QString declarations =
        QStringLiteral("<style>p{") + repeated("color:red;", 1000) + QStringLiteral("}</style>x");
    EXPECT_EQ(styleSheetsOf(clean(declarations)).join(QString()).count(QLatin1String("color:")), maxStyleDeclarations);
}

TEST(StyleSheet, OnlyAnElementReadBackAsStyleHoldsOne)
{
    // libxml2 reads "a:b" as "b": "x:data:style" is read as "data:style", whose text is page
    // text, and written so that it is not read back as a style element.
    EXPECT_EQ(clean(QStringLiteral("<x:data:style>a<b>c</x:data:style>")),
              QStringLiteral("<data-style>a<b>c</b></data-style>"));
}

// --- CSS lengths -----------------------------------------------------------------------------

struct StyleCase {
    const char *style;
    const char *cleaned; // the style attribute written; empty: none
};

void PrintTo(const StyleCase &c, std::ostream *os) { *os << c.style; }

class StyleAttribute : public ::testing::TestWithParam<StyleCase> { };

TEST_P(StyleAttribute, IsBoundedAsTheTextEngineReadsIt)
{
    const QString page = QStringLiteral("<p style=\"%1\">x</p>").arg(QString::fromUtf8(GetParam().style));
    const QString cleaned = QString::fromUtf8(GetParam().cleaned);
    EXPECT_EQ(clean(page).toStdString(),
              (cleaned.isEmpty() ? QStringLiteral("<p>x</p>") : QStringLiteral("<p style=\"%1\">x</p>").arg(cleaned))
                  .toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, StyleAttribute,
    ::testing::Values(
        // As written when within range.
        StyleCase{"margin-top:14px; margin-bottom:22px; text-indent:3em",
                  "margin-top:14px;margin-bottom:22px;text-indent:3em"},
        StyleCase{"line-height:150%", "line-height:150%"}, StyleCase{"margin-top:12PX", "margin-top:12PX"},
        StyleCase{"color: rgb(255, 0, 0); font-family: &quot;宋体&quot;, serif",
                  "color:rgb(255, 0, 0);font-family:&quot;宋体&quot;, serif"},
        // Clamped.
        StyleCase{"line-height:100000000%", "line-height:1000%"}, StyleCase{"line-height:1000000", "line-height:10"},
        StyleCase{"line-height:5000px", "line-height:200px"}, StyleCase{"margin-top:100000000px", "margin-top:1000px"},
        StyleCase{"margin:10px 2em 100000px -5px", "margin:10px 2em 1000px 0px"},
        StyleCase{"margin-top:99999999999999999999999999999999999px", "margin-top:1000px"},
        StyleCase{"padding:1000000em", "padding:62.5em"}, StyleCase{"text-indent:-100000px", "text-indent:-1000px"},
        StyleCase{"letter-spacing:5000px; word-spacing:-30em", "letter-spacing:100px;word-spacing:-6.25em"},
        StyleCase{"font-size:99999px", "font-size:200px"}, StyleCase{"font-size:300pt", "font-size:150pt"},
        StyleCase{"font:bold 500px/100 serif", "font:bold 200px/10 serif"},
        StyleCase{"width:100000px; height:200%", "width:4096px;height:100%"},
        StyleCase{"margin-top:100in", "margin-top:10.416in"},
        StyleCase{"border:100000px solid red", "border:1000px solid red"},
        // Dropped: read otherwise by the text engine, or not read at all.
        StyleCase{"margin-top:1e8px", ""}, StyleCase{"line-height:1e8px; color:red", "color:red"},
        StyleCase{"margin-top:1\\65 8px", ""}, StyleCase{"margin-top:5vh", ""},
        // Names and strings the text engine reads as numbers.
        StyleCase{"margin-top:infpx; line-height:inf; color:red", "color:red"}, StyleCase{"letter-spacing:'1e8px'", ""},
        StyleCase{"margin-top:江1e8px", "margin-top:江1e8px"}, // a name: the text engine reads 0
        StyleCase{"-qt-block-indent:100000; -qt-list-indent:9; color:red", "color:red"},
        StyleCase{"display:none; position:absolute", "position:absolute"}, StyleCase{"color:expression(alert(1))", ""},
        StyleCase{"background: #fff url(x.png) no-repeat", "background:#fff no-repeat"},
        StyleCase{"background-image: url(/dev/zero)", ""},
        StyleCase{"font-family:&quot;a&lt;b&quot;; color:red", "color:red"},
        StyleCase{"color:red !important", "color:red !important"}, StyleCase{"color:red} p {color:blue", "color:red"}),
    [](const auto &info) { return "Case" + std::to_string(info.index); });

// --- Pictures --------------------------------------------------------------------------------

TEST(Pictures, DeclareWithinTheirSizeTogether)
{
    using platform::pagecleaner::maxDeclaredImageArea;
    const QString cleaned = clean(repeated("<img width=4096 height=4096>", 2500));
    // Four of the largest size fill the page's budget; the rest take no room.
    EXPECT_EQ(cleaned.count(QLatin1String("<img width=\"4096\" height=\"4096\">")), 4);
    EXPECT_EQ(cleaned.count(QLatin1String("<img width=\"0\" height=\"0\">")), 2496);
    static_assert(maxDeclaredImageArea == 4LL * 4096 * 4096);
    // A picture that is not embedded shows as a square of a side declared alone.
    EXPECT_EQ(clean(repeated("<img width=30000>", 5)).count(QLatin1String("width=\"4096\"")), 4);
}

TEST(Pictures, AnEmbeddedOneDeclaredByOneSideShowsAtItsOwnSize)
{
    EXPECT_EQ(clean(QStringLiteral("<img src=\"data:image/png;base64,AAAA\" width=300>")),
              QStringLiteral("<img src=\"data:image/png;base64,AAAA\">"));
    EXPECT_EQ(clean(QStringLiteral("<img src=\"data:image/png;base64,AAAA\" width=300 height=20>")),
              QStringLiteral("<img src=\"data:image/png;base64,AAAA\" width=\"300\" height=\"20\">"));
}

// --- Tables ----------------------------------------------------------------------------------

TEST(Tables, AttributesAreBoundedAsTheTextEngineReadsThem)
{
    EXPECT_EQ(clean(QStringLiteral("<table border=100000000 cellspacing=-1000 cellpadding=nan width=1e9 "
                                   "height=100000000><tr><td width=inf>x</td><td width=200%>y</td></tr></table>")),
              QStringLiteral("<table border=\"100\" cellspacing=\"0\" width=\"4096\" height=\"4096\"><tr>"
                             "<td width=\"4096\">x</td><td width=\"100%\">y</td></tr></table>"));
    // As written when within range; an attribute without a value (read as 1) stays.
    const QString ordinary =
        QStringLiteral("<table border cellpadding=\"4\" width=\"80%\"><tr><td>x</td></tr></table>");
    EXPECT_EQ(clean(ordinary), ordinary);
}

TEST(Tables, SpansKeepTheGridWithinARowsColumns)
{
    // A span past a row's columns fills the row; the next cell goes on in a new row.
    EXPECT_EQ(clean(QStringLiteral("<table><tr><td colspan=20000>a</td><td>b</td></tr></table>")),
              QStringLiteral("<table><tr><td colspan=\"64\">a</td></tr><tr><td>b</td></tr></table>"));
    // Row spans that would take every column of the rows below go.
    const QString stairs =
        clean(QStringLiteral("<table>") + repeated("<tr><td colspan=64 rowspan=9>格", 10) + QStringLiteral("</table>"));
    EXPECT_FALSE(stairs.contains(QLatin1String("rowspan"))) << stairs.toStdString();
    EXPECT_EQ(clean(QStringLiteral("<table><tr><td rowspan=100000>a</td></tr></table>")),
              QStringLiteral("<table><tr><td rowspan=\"200\">a</td></tr></table>"));
    // Ordinary spans stay.
    const QString ordinary = QStringLiteral(
        "<table><tr><td rowspan=\"2\">a</td><td colspan=\"2\">b</td></tr><tr><td>c</td><td>d</td></tr></table>");
    EXPECT_EQ(clean(ordinary), ordinary);
}

} // namespace
