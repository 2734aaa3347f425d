// What the main window reads from one book's pages: the chapter list (double-click on a book
// row), the introduction ("查看介绍") and the TXT download ("下载此书").
#include "Unit1.h"

#include "markers.h"
#include "platform/messages.h"
#include "platform/shell.h"
#include "site_address.h"
#include "store_readingpositions.h"
#include "ui_texts.h"

namespace {

// The chapter pages of a book lie beside its catalogue page, whose file name
// ("index.html" and the like) takes the address's last ten characters.
constexpr int catalogueFileNameLength = 10;

} // namespace

void TForm1::ListView1DblClick()
{
    if (!selectedBookRow())
        return;

    BusyState busy = chapterListBusyState();
    busy.enter(BusyEntering::ChapterList);

    // A command run by the pump above (a search) may have refilled the result list.
    const std::optional<int> row = selectedBookRow();
    if (!row) {
        busy.leaveAfterFailure();
        return;
    }
    const QString bookPage = ListView1->text(*row, BookColumn::BookPage);
    // A book in the library: its list as stored, without a request.
    if (std::optional<library::StoredChapterList> stored =
            m_library ? m_library->storedChapterList(bookPage) : std::nullopt) {
        const int rememberedRow = showStoredChapterList(std::move(*stored));
        busy.leave(BusyLeaving::ChapterList);
        if (rememberedRow >= 0)
            markReadingPosition(ListView2, rememberedRow, true);
        return;
    }
    site::ResponseBuffer buffer;
    IdHTTP1.get(bookPage, buffer);

    const QString catalogue = jiequ(buffer.text(), markers::catalogueLeft(), markers::catalogueRight());
    wanzhengdizhi = catalogue.size() > catalogueFileNameLength
                        ? catalogue.left(catalogue.size() - catalogueFileNameLength)
                        : QString();

    // Into the same buffer: the scan runs over the book page followed by the catalogue.
    IdHTTP1.get(catalogue, buffer);

    site::PatternScan scan(markers::chapterPattern(), buffer.text());
    // The chapter shown last may still be on its way to the file.
    m_shownChapterRecord.flush();
    const std::optional<QString> remembered = store::rememberedChapter(wanzhengdizhi);
    ListView2->clear();
    // Rows are made outside the list and go in at once, title and file name of each row one
    // after the other as the list keeps them: a book has thousands of chapters, whose addresses
    // are the book's prefix (kept once) followed by the file name.
    const auto isRemembered = [&](QStringView file) {
        return remembered && remembered->size() == wanzhengdizhi.size() + file.size()
               && remembered->startsWith(wanzhengdizhi) && remembered->endsWith(file);
    };
    RowModel::Cells chapters;
    int rememberedRow = -1; // the chapter last shown of this book, if it is listed
    while (scan.next()) {
        // The last row with the address: the catalogue's, after any on the book page.
        if (isRemembered(scan.groupView(1)))
            rememberedRow = int(chapters.size() / 2);
        chapters.push_back(scan.groupView(2));
        chapters.push_back(scan.groupView(1));
    }
    ListView2->appendCells(std::move(chapters), wanzhengdizhi);
    m_chapterListBook = wanzhengdizhi;
    m_chapterListLibraryBook = m_library ? m_library->storedBook(bookPage) : std::nullopt;

    busy.leave(BusyLeaving::ChapterList);
    if (rememberedRow >= 0)
        markReadingPosition(ListView2, rememberedRow, true);
}

std::optional<QString> TForm1::selectedBookPage()
{
    const std::optional<int> row = selectedBookRow();
    if (!row) {
        platform::showMessage(ui::noSelectionMessage());
        return std::nullopt;
    }
    site::ResponseBuffer buffer;
    IdHTTP1.get(ListView1->text(*row, BookColumn::BookPage), buffer);
    return buffer.text();
}

void TForm1::N31Click()
{
    std::optional<QString> page = selectedBookPage();
    if (!page)
        return;
    page->replace(markers::nbspEntity(), QStringLiteral(" "));
    platform::showMessage(jiequ(*page, markers::introductionLeft(), markers::introductionRight()));
}

void TForm1::N37Click()
{
    const std::optional<QString> page = selectedBookPage();
    if (!page)
        return;
    const QString link = jiequ(*page, markers::txtLinkLeft(), markers::txtLinkRight());
    // Everything after the first "=", the whole link when it has none (indexOf gives -1).
    const QString bookId = link.mid(link.indexOf(QLatin1Char('=')) + 1);
    // The browser downloads the file; a hidden browser window cannot be asked for here. It is given
    // the address as the request line carries it (GBK bytes, escaped), not re-encoded.
    platform::shellOpen(
        site::address::forBrowser(siteBase + QStringLiteral("/modules/article/txtarticle.php?id=") + bookId));
}
