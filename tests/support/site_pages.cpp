/*
 * Builds the HTML of a novel site by plain string joining, from single cells and rows up to whole
 * pages. The page functions wrap their content in the same head() and foot(), while the row and
 * pager functions return fragments that a test passes to listingPage(). Nothing is escaped or
 * checked: an argument lands in the markup as given, so it may hold tags of its own. No state is
 * kept, so the calls can come in any order.
 */
#include "site_pages.h"

namespace sitepages {

namespace {

// QStringList::value() returns an empty string for an index past the end, so a row given only five
// fields still gets all its cells, the last three empty.
QString field(const QStringList &fields, int index) { return fields.value(index); }

QString head(const QString &title)
{
    return QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
                          "<html>\n<head>\n"
                          "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">\n"
                          "<title>")
           + title + QStringLiteral("</title>\n</head>\n<body>\n");
}

QString foot() { return QStringLiteral("</body>\n</html>\n"); }

} // namespace

// Two of the fields are link addresses: field 0 is the target behind the text of field 1, and
// field 2 the one behind field 3. The author, field 4, is plain text here, unlike in the other two
// row functions.
QString searchRow(const QStringList &fields)
{
    return QStringLiteral("<tr> <td class=\"odd\"><a href=\"") + field(fields, 0) + QStringLiteral("\">")
           + field(fields, 1) + QStringLiteral("</a></td> <td class=\"even\"><a href=\"") + field(fields, 2)
           + QStringLiteral("\" target=\"_blank\">") + field(fields, 3) + QStringLiteral("</a></td> <td class=\"odd\">")
           + field(fields, 4) + QStringLiteral("</td> <td class=\"even\">") + field(fields, 5)
           + QStringLiteral("</td> <td class=\"odd\" align=\"center\">") + field(fields, 6)
           + QStringLiteral("</td> <td class=\"even\" align=\"center\">") + field(fields, 7)
           + QStringLiteral("</td> </tr>\n");
}

// Field 0 is used twice, for the title link and again for the author link, so both cells lead to
// the same address. The spaces around the equals signs differ between the three row functions and
// belong to the imitated markup, so sharing one template would change what the program has to
// parse.
QString categoryRow(const QStringList &fields)
{
    return QStringLiteral("<tr> <td class= \"odd\"><a href= \"") + field(fields, 0) + QStringLiteral("\">")
           + field(fields, 1) + QStringLiteral("</a></td> <td class=\"even\"><a href=\"") + field(fields, 2)
           + QStringLiteral("\" target=\"_blank\">") + field(fields, 3)
           + QStringLiteral("</a></td> <td class=\"odd\"><a href=\"") + field(fields, 0)
           + QStringLiteral("\" target=\"_blank\">") + field(fields, 4)
           + QStringLiteral("</a></td> <td class=\"even\">") + field(fields, 5)
           + QStringLiteral("</td> <td class=\"odd\" align=\"center\">") + field(fields, 6)
           + QStringLiteral("</td> <td class=\"even\" align=\"center\"><font color=\"red\">") + field(fields, 7)
           + QStringLiteral("</font></td> </tr>\n");
}

// Takes the same field order as categoryRow(), but writes no opening font tag in the last cell:
// with a plain status the closing tag stands alone, and a status that brings its own opening tag
// completes the pair.
QString rankingRow(const QStringList &fields)
{
    return QStringLiteral("<tr> <td class= \"odd\"><a href =\"") + field(fields, 0) + QStringLiteral("\">")
           + field(fields, 1) + QStringLiteral("</a></td> <td class=\"even\"><a href=\"") + field(fields, 2)
           + QStringLiteral("\" target=\"_blank\">") + field(fields, 3)
           + QStringLiteral("</a></td> <td class=\"odd\"><a href=\"") + field(fields, 0)
           + QStringLiteral("\" target=\"_blank\">") + field(fields, 4)
           + QStringLiteral("</a></td> <td class=\"even\">") + field(fields, 5)
           + QStringLiteral("</td> <td class=\"odd\" align=\"center\">") + field(fields, 6)
           + QStringLiteral("</td> <td class=\"even\" align=\"center\">") + field(fields, 7)
           + QStringLiteral("</font></td> </tr>\n");
}

// Nothing is put between the parts, so the prefix must bring its own slashes and separators. With
// prefix "/list/3_" and total "12" the two links end in "/list/3_1.html" and "/list/3_12.html".
QString pagination(const QString &base, const QString &total, const QString &prefix)
{
    return QStringLiteral("<em id=\"pagestats\">1/") + total + QStringLiteral("</em><a href=\"") + base + prefix
           + QStringLiteral("1.html\" class=\"first\">1</a><a href=\"") + base + prefix + total
           + QStringLiteral(".html\" class=\"last\">") + total + QStringLiteral("</a>");
}

QString searchPagination(const QString &total, const QString &firstPage)
{
    return QStringLiteral("<em id=\"pagestats\">1/") + total + QStringLiteral("</em><a href=\"") + firstPage
           + QStringLiteral("\" class=\"first\">1</a>");
}

QString listingPage(const QString &rows, const QString &pager)
{
    return head(QStringLiteral("书目"))
           + QStringLiteral("<table class=\"grid\" width=\"100%\" align=\"center\">\n"
                            "<tr> <th>文章名称</th> <th>最新章节</th> <th>作者</th> <th>字数</th> "
                            "<th>更新</th> <th>状态</th> </tr>\n")
           + rows + QStringLiteral("</table>\n<div class=\"pagelink\" id=\"pagelink\">") + pager
           + QStringLiteral("</div>\n") + foot();
}

QString catalogueLink(const QString &address, const QString &title)
{
    return QStringLiteral("<a title=\"点击阅读《") + title + QStringLiteral("》\" href=\"") + address
           + QStringLiteral("\" target=\"_blank\"><IMG  src=\"/images/dian.gif\" border=\"0\" alt=\"点击阅读\"></a>");
}

QString introduction(const QString &text)
{
    return QStringLiteral("<span class=\"hottext\">内容简介：</span><br />") + text
           + QStringLiteral("<a target=\"_blank\" href=\"index.html\">点击阅读全文</a>");
}

QString txtLink(const QString &address)
{
    return QStringLiteral("<a href=\"/modules/article/addbookcase.php\" target=\"_blank\"><img "
                          "src=\"/images/friend.gif\" border=0></a> <a href=\"")
           + address + QStringLiteral("\"><img src=\"/images/txt.gif\" border=0 alt=\"TXT下载\"></a>");
}

// The catalogue, introduction and TXT link are tested for presence, not for content: an optional
// holding an empty string still writes its block.
QString bookPage(const Book &book)
{
    QString page = head(book.title + QStringLiteral("最新章节(") + book.author + QStringLiteral(")/UC中文网"));
    page +=
        QStringLiteral("<table width=\"100%\" border=\"0\" cellspacing=\"1\" cellpadding=\"4\" class=\"bookinfo\">\n"
                       "<tr> <td colspan=\"4\" align=\"center\" class=\"bookname\"><div class=\"zi\"><b>")
        + book.title + QStringLiteral("</b></div></td> </tr>\n");
    // Without a catalogue the last cell is still written, only empty, so the table keeps its
    // columns.
    page += QStringLiteral("<tr> <td width=\"30%\">文章作者：") + book.author
            + QStringLiteral("</td> <td width=\"30%\">全文长度：") + book.words
            + QStringLiteral("</td> <td width=\"10%\" rowspan=\"4\" >")
            + (book.catalogue ? catalogueLink(*book.catalogue, book.title) : QString())
            + QStringLiteral("</td> </tr>\n");
    page += QStringLiteral("<tr> <td>最后更新：<font color=green>") + book.updated
            + QStringLiteral("</font</td> <td>文章状态：") + book.status + QStringLiteral("</td> </tr>\n");
    page += QStringLiteral("<tr> <td colspan=\"3\">最新章节：<a href=\"") + book.latestAddress
            + QStringLiteral("\" target=\"_blank\"><span class=\"hottextt\">") + book.latestTitle
            + QStringLiteral("</span></a><br /></td> </tr>\n");
    // Unlike the catalogue cell, the introduction and TXT rows vanish whole when their value is
    // missing.
    if (book.introduction)
        page += QStringLiteral("<tr> <td colspan=\"3\">") + introduction(*book.introduction)
                + QStringLiteral("</td> </tr>\n");
    if (book.txt)
        page += QStringLiteral("<tr> <td colspan=\"4\" align=\"center\">") + txtLink(*book.txt)
                + QStringLiteral("</td> </tr>\n");
    page += QStringLiteral("</table>\n") + book.more + foot();
    return page;
}

QString chapterCell(const QString &file, const QString &title)
{
    return QStringLiteral("<td><a href=\"") + file + QStringLiteral("\">") + title + QStringLiteral("</a></td>");
}

QString cataloguePage(const QList<std::pair<QString, QString>> &chapters)
{
    QString page = head(QStringLiteral("目录"));
    page += QStringLiteral("<table class=\"css\" width=\"100%\" border=\"0\" cellspacing=\"1\" cellpadding=\"4\">\n"
                           "<tr> <td colspan=\"4\" class=\"vcss\">正文</td> </tr>\n");
    // Five chapters show the grouping: a row opens at index 0 and closes at 3, then the fifth cell
    // opens one at 4 and, being the last, closes it as well. Short rows get no filler cells, and
    // an empty list leaves just the heading row.
    for (qsizetype i = 0; i < chapters.size(); ++i) {
        if (i % 4 == 0)
            page += QStringLiteral("<tr>");
        page += chapterCell(chapters[i].first, chapters[i].second);
        if (i % 4 == 3 || i + 1 == chapters.size())
            page += QStringLiteral("</tr>\n");
    }
    page += QStringLiteral("</table>\n") + foot();
    return page;
}

// The links sit inside the content div, so the first closing div after plain text belongs to
// lastcp and the last one ends the content.
QString chapterContent(const QString &text)
{
    return QStringLiteral("<div id=\"content\">") + text
           + QStringLiteral("<center><div id=\"lastcp\"><a href=\"index.html\">返回目录</a></div></center></div>");
}

QString chapterPage(const QString &text)
{
    return head(QStringLiteral("章节")) + QStringLiteral("<div class=\"main\">\n") + chapterContent(text)
           + QStringLiteral("\n</div>\n") + foot();
}

} // namespace sitepages
