// The main window and the library of stored books: the two popup items at the menu's end, the
// chapter list and the chapters of a library book read from the library, a chapter fetched for
// such a book handed to it, the library window's "read", and the download's progress after the
// caption.
// Without a library connected none of this runs, and the window is as it always was.
#include "Unit1.h"

#include "library/library_pages.h"
#include "platform/messages.h"
#include "store_readingpositions.h"
#include "ui_texts.h"

void TForm1::connectLibrary(BookLibrary *library)
{
    m_library = library;
    if (!library || AddToLibraryItem)
        return;
    LibrarySeparator = PopupMenu1->addSeparator();
    AddToLibraryItem = PopupMenu1->addAction(QStringLiteral("加入书库"));
    LibraryItem = PopupMenu1->addAction(QStringLiteral("我的书库"));
    CheckUpdatesItem = PopupMenu1->addAction(QStringLiteral("检查更新"));
    connect(CheckUpdatesItem, &QAction::triggered, this, [this] {
        platform::guarded([this] {
            if (m_library)
                m_library->checkUpdates();
        });
    });
    connect(AddToLibraryItem, &QAction::triggered, this, [this] { platform::guarded([this] { addToLibraryClick(); }); });
    connect(LibraryItem, &QAction::triggered, this, [this] { platform::guarded([this] { libraryClick(); }); });
    m_title = windowTitle();
}

void TForm1::addToLibraryClick()
{
    const std::optional<int> row = selectedBookRow();
    if (!row) {
        platform::showMessage(ui::noSelectionMessage());
        return;
    }
    if (m_library)
        m_library->addBook(ListView1->fields(*row));
}

void TForm1::libraryClick()
{
    if (m_library)
        m_library->showLibraryWindow();
}

int TForm1::showStoredChapterList(library::StoredChapterList stored)
{
    wanzhengdizhi = stored.prefix;
    // As for a list from the site: the chapter shown last may still be on its way to the file.
    m_shownChapterRecord.flush();
    const std::optional<QString> remembered = store::rememberedChapter(wanzhengdizhi);
    ListView2->clear();
    int rememberedRow = -1;
    for (size_t i = 1; remembered && i < stored.titleFile.size(); i += 2) {
        const QStringView file = stored.titleFile[i];
        if (remembered->size() == wanzhengdizhi.size() + file.size() && remembered->startsWith(wanzhengdizhi)
            && remembered->endsWith(file))
            rememberedRow = int(i / 2);
    }
    ListView2->appendCells(std::move(stored.titleFile), wanzhengdizhi);
    m_chapterListBook = wanzhengdizhi;
    m_chapterListLibraryBook = stored.book;
    return rememberedRow;
}

std::optional<QString> TForm1::storedChapterText(const QString &address)
{
    if (!m_library || !m_chapterListLibraryBook)
        return std::nullopt;
    return m_library->storedChapter(*m_chapterListLibraryBook, m_chapterListBook, address);
}

void TForm1::keepFetchedChapter(const QString &address, const QString &pageText)
{
    if (!m_library || !m_chapterListLibraryBook)
        return;
    // A page without the chapter text's markers is no chapter to keep.
    if (const std::optional<QString> text = library::pages::chapterText(pageText))
        m_library->keepChapter(*m_chapterListLibraryBook, m_chapterListBook, address, *text);
    if (panelText(StatusPanel::ToolState) == ui::fromLibraryText())
        setPanelText(StatusPanel::ToolState, QString());
}

void TForm1::readStoredBook(const QStringList &fields)
{
    const QString bookPage = fields.value(0);
    std::optional<int> row;
    for (int i = 0; i < ListView1->rowCount() && !row; ++i)
        if (ListView1->text(i, BookColumn::BookPage) == bookPage)
            row = i;
    if (!row) {
        // The book's row alone, as a search that lands on one book leaves the list (the
        // favourites are no longer shown, so deleting one cannot write this row among them).
        ListView1->clear();
        ListView2->clear();
        N1->setChecked(false);
        N12->setChecked(false);
        N34->setChecked(false);
        row = addBookRow(QStringLiteral("1"), fields);
    }
    ListView1->selectRow(*row);
    ListView1DblClick();
    if (ListView2->rowCount() == 0 || !selectedBookRow()
        || ListView1->text(*selectedBookRow(), BookColumn::BookPage) != bookPage)
        return;
    // The chapter last read, else the first.
    const int chapter = m_markedChapter.isValid() && m_markedChapter.model() == ListView2->model()
                            ? m_markedChapter.row()
                            : 0;
    ListView2->selectRow(chapter);
    tiaozhuan(int(ChapterMove::Stay));
}

void TForm1::showLibraryProgress(const std::optional<LibraryProgress> &progress)
{
    // After the caption, where it takes the place of no text or control of the window: the status
    // bar's last panel has no room to spare beside its busy text.
    if (!progress) {
        setWindowTitle(m_title);
        return;
    }
    const QString state = progress->halted.isEmpty()
                              ? QStringLiteral("%1 %2/%3")
                                    .arg(progress->what.isEmpty() ? QStringLiteral("书库下载") : progress->what)
                                    .arg(progress->stored)
                                    .arg(progress->known)
                              : QStringLiteral("书库下载已暂停");
    setWindowTitle(m_title + QStringLiteral("  [") + state + QLatin1Char(']'));
}
