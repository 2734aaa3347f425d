// Where the user stopped in each book: the chapter last shown is remembered for its book, and
// marked in the chapter list, without touching the selection that the reader moves through.
#include "Unit1.h"

#include <QFont>

void TForm1::markReadingPosition(QAbstractItemView *list, int row, bool centre)
{
    QAbstractItemModel *model = list->model();
    const QModelIndex title = model->index(row, 0);
    if (!title.isValid())
        return;
    if (m_markedChapter.isValid() && m_markedChapter.model() == model && m_markedChapter != title)
        model->setData(m_markedChapter, QVariant(), Qt::FontRole);
    // Bold only: everything else of the font stays the list's own.
    QFont bold;
    bold.setBold(true);
    model->setData(title, bold, Qt::FontRole);
    m_markedChapter = title;
    if (centre)
        list->scrollTo(title, QAbstractItemView::PositionAtCenter);
}

void TForm1::rememberShownChapter(int place)
{
    const std::optional<int> chapter = selectedChapterRow();
    if (!chapter)
        return;
    m_shownPosition = store::ReadingPosition{m_chapterListBook, ListView2->text(*chapter, ChapterColumn::Page),
                                             ListView2->caption(*chapter), place};
    // A write that fails is not reported: the chapter is shown, and the next one tries again.
    m_shownChapterRecord.rememberAfterPaint(*m_shownPosition);
    markReadingPosition(ListView2, *chapter, false);
}

void TForm1::placeShown(int place)
{
    if (!m_shownPosition || m_shownPosition->place == place)
        return;
    m_shownPosition->place = place;
    m_shownChapterRecord.rememberAfterPaint(*m_shownPosition);
}

int TForm1::rememberedPlaceOfSelectedChapter()
{
    const std::optional<int> chapter = selectedChapterRow();
    if (!chapter)
        return 0;
    const QString address = ListView2->text(*chapter, ChapterColumn::Page);
    // While the user reads on in a book, the chapter last shown is the one remembered: no need
    // to wait for the writer and read the file at every move.
    if (m_shownPosition && m_shownPosition->book == m_chapterListBook)
        return m_shownPosition->address == address ? m_shownPosition->place : 0;
    const std::optional<store::ReadingPosition> remembered = store::rememberedPosition(m_chapterListBook);
    return remembered && remembered->address == address ? remembered->place : 0;
}

int TForm1::chapterCount() const { return ListView2->rowCount(); }

QString TForm1::chapterTitle(int row) const { return ListView2->caption(row); }

std::optional<int> TForm1::selectedChapter() const { return selectedChapterRow(); }

std::optional<int> TForm1::markedChapter() const
{
    if (!m_markedChapter.isValid() || m_markedChapter.model() != ListView2->model())
        return std::nullopt;
    return m_markedChapter.row();
}

void TForm1::openChapterRow(int row)
{
    if (row < 0 || row >= ListView2->rowCount())
        return;
    ListView2->selectRow(row);
    ListView2DblClick();
}
