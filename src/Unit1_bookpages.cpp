// What the main window reads from one book's pages: the chapter list (double-click on a book
// row), the introduction ("查看介绍") and the TXT download ("下载此书").
#include "Unit1.h"

#include "markers.h"
#include "platform/messages.h"
#include "platform/shell.h"
#include "store_readingpositions.h"

#include <QCoreApplication>
#include <QStringBuilder>

namespace {

const QString noSelectionMessage = QStringLiteral("请至少选择一个项目");

// The chapter pages of a book lie beside its catalogue page, whose file name
// ("index.html" and the like) takes the address's last ten characters.
constexpr int catalogueFileNameLength = 10;

} // namespace

void TForm1::ListView1DblClick()
{
    if (!selectedBookRow())
        return;

    ListView1->setEnabled(false);
    ListView2->setEnabled(false);
    Panel2->show();
    Button1->setEnabled(false);
    setPanelText(5, QStringLiteral("正在搜索中......"));
    QCoreApplication::processEvents();

    int rememberedRow = -1; // the chapter last shown of this book, if it is listed
    try {
        // A command run by the pump above (a search) may have refilled the result list.
        const std::optional<int> row = selectedBookRow();
        if (!row) {
            leaveBusyAfterFailure(Panel2);
            return;
        }
        site::ResponseBuffer buffer;
        IdHTTP1.get(ListView1->text(*row, 1), buffer);

        const QString catalogue =
            jiequ(buffer.text(), markers::catalogueLeft(), markers::catalogueRight());
        wanzhengdizhi = catalogue.size() > catalogueFileNameLength
                            ? catalogue.left(catalogue.size() - catalogueFileNameLength)
                            : QString();

        // Into the same buffer: the scan runs over the book page followed by the catalogue.
        IdHTTP1.get(catalogue, buffer);

        site::PatternScan scan(markers::chapterPattern(), buffer.text());
        const std::optional<QString> remembered = store::rememberedChapter(wanzhengdizhi);
        ListView2->clear();
        // Rows are made outside the list and go in at once: a book has thousands of chapters,
        // and each row added on its own makes the list's model signal and lay out again.
        std::vector<ListRow> chapters;
        while (scan.next()) {
            QString address = wanzhengdizhi % scan.group(1);
            // The last row with the address: the catalogue's, after any on the book page.
            if (remembered && address == *remembered)
                rememberedRow = int(chapters.size());
            chapters.push_back({scan.group(2), {std::move(address)}});
        }
        ListView2->appendRows(std::move(chapters));
        m_chapterListBook = wanzhengdizhi;
    } catch (...) {
        leaveBusyAfterFailure(Panel2);
        throw;
    }

    ListView1->setEnabled(true);
    ListView2->setEnabled(true);
    Panel2->hide();
    Button1->setEnabled(true);
    setPanelText(5, QStringLiteral("搜索完成"));
    setPanelText(3, QString::number(ListView2->rowCount()) + QStringLiteral("篇"));
    if (rememberedRow >= 0)
        markReadingPosition(ListView2, rememberedRow, true);
}

std::optional<QString> TForm1::selectedBookPage()
{
    const std::optional<int> row = selectedBookRow();
    if (!row) {
        platform::showMessage(noSelectionMessage);
        return std::nullopt;
    }
    site::ResponseBuffer buffer;
    IdHTTP1.get(ListView1->text(*row, 1), buffer);
    return buffer.text();
}

void TForm1::N31Click()
{
    std::optional<QString> page = selectedBookPage();
    if (!page)
        return;
    page->replace(markers::nbspEntity(), QStringLiteral(" "));
    platform::showMessage(
        jiequ(*page, markers::introductionLeft(), markers::introductionRight()));
}

void TForm1::N37Click()
{
    const std::optional<QString> page = selectedBookPage();
    if (!page)
        return;
    const QString link = jiequ(*page, markers::txtLinkLeft(), markers::txtLinkRight());
    // Everything after the first "=", the whole link when it has none (indexOf gives -1).
    const QString bookId = link.mid(link.indexOf(QLatin1Char('=')) + 1);
    // The browser downloads the file; a hidden browser window cannot be asked for here.
    platform::shellOpen(siteBase + QStringLiteral("/modules/article/txtarticle.php?id=") + bookId);
}
