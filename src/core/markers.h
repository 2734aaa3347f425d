#pragma once
// The site's markers and patterns, byte for byte as the site's pages carry them.
#include <QString>

namespace markers {

// Result table row of a search: eight groups, field 1 to field 8 of a book row.
inline QString searchPattern()
{
    return QStringLiteral(
        "<tr> <td class=\"odd\"><a href=\"(.*?)\">(.*?)</a></td> <td class=\"even\"><a href=\"(.*?)\" "
        "target=\"_blank\">(.*?)</a></td> <td class=\"odd\">(.*?)</td> <td class=\"even\">(.*?)</td> <td class=\"odd\" "
        "align=\"center\">(.*?)</td> <td class=\"even\" align=\"center\">(.*?)</td> </tr>");
}
// Row of a category listing (mind the blanks in 'class= "odd"' and 'href= "').
inline QString categoryPattern()
{
    return QStringLiteral("<td class= \"odd\"><a href= \"(.*?)\">(.*?)</a></td> <td class=\"even\"><a href=\"(.*?)\" "
                          "target=\"_blank\">(.*?)</a></td> <td class=\"odd\">.*?.html\" "
                          "target=\"_blank\">(.*?)</a></td>.*?<td class=\"even\">(.*?)</td> <td class=\"odd\" "
                          "align=\"center\">(.*?)</td> <td class=\"even\" align=\"center\"><.*?>(.*?)</font></td>");
}
// Row of a ranking listing (mind 'class= "odd"' and 'href ="').
inline QString rankingPattern()
{
    return QStringLiteral(
        "<tr> <td class= \"odd\"><a href =\"(.*?)\">(.*?)</a></td> <td class=\"even\"><a href=\"(.*?)\" "
        "target=\"_blank\">(.*?)</a></td> <td class=\"odd\"><a href=.*?.html\" target=\"_blank\">(.*?)</a></td> <td "
        "class=\"even\">(.*?)</td> <td class=\"odd\" align=\"center\">(.*?)</td>.*?>(.*?)</font></");
}
// A chapter link of a catalogue: group 1 the file name, group 2 the title.
inline QString chapterPattern() { return QStringLiteral("<td><a.href=.(\\d+\\.html).>(.*?)</a></td>"); }

// A page containing this anywhere is a single book's page, not a result page.
inline QString singleBookTest() { return QStringLiteral("dian.gif"); }

// Fields of a single book's page: left and right markers for jiequ.
inline QString titleLeft() { return QStringLiteral("\"><div class=\"zi\"><b>"); }
inline QString titleRight() { return QStringLiteral("</b></div></td> </tr>"); }
inline QString latestChapterLeft() { return QStringLiteral(".html\" target=\"_blank\"><span class=\"hottextt\">"); }
inline QString latestChapterRight() { return QStringLiteral("</span></a><br />"); }
inline QString authorLeft() { return QStringLiteral("最新章节("); }
inline QString authorRight() { return QStringLiteral(")/UC中文网"); }
inline QString wordCountLeft() { return QStringLiteral("全文长度："); }
inline QString wordCountRight() { return QStringLiteral("</td> <td width=\"10%\" rowspan=\"4\" >"); }
inline QString lastUpdateLeft() { return QStringLiteral("最后更新：<font color=green>"); }
inline QString lastUpdateRight() { return QStringLiteral("</font</td> <td>文章状态"); }
// Field 8 of a single book's row.
inline QString unknownStatus() { return QStringLiteral("未知"); }

// Pagination of a list page. The left marker of the prefix is followed by the site base address.
inline QString pageCountLeft() { return QStringLiteral("em id=\"pagestats\">1/"); }
inline QString pageCountRight() { return QStringLiteral("</em><a href=\""); }
inline QString pagePrefixLeft() { return QStringLiteral("</em><a href=\""); }
inline QString pagePrefixRight() { return QStringLiteral("1.html\" class=\"first\">1"); }

// The catalogue address on a book page (two blanks between IMG and src).
inline QString catalogueLeft() { return QStringLiteral("》\" href=\""); }
inline QString catalogueRight() { return QStringLiteral("\" target=\"_blank\"><IMG  src=\"/images/dian.gif\""); }

// The introduction on a book page, cut after every "&nbsp;" became one blank.
inline QString nbspEntity() { return QStringLiteral("&nbsp;"); }
inline QString introductionLeft() { return QStringLiteral("内容简介：</span><br />"); }
inline QString introductionRight() { return QStringLiteral("<a target=\"_blank\" href=\""); }

// The TXT link on a book page.
inline QString txtLinkLeft() { return QStringLiteral("friend.gif\" border=0></a> <a href=\""); }
inline QString txtLinkRight() { return QStringLiteral("\"><img src=\"/images/txt.gif\""); }

// The chapter text on a chapter page.
inline QString contentLeft() { return QStringLiteral("<div id=\"content\">"); }
inline QString contentRight() { return QStringLiteral("<center><div id=\"lastcp\">"); }

} // namespace markers
