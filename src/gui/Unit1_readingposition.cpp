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

void TForm1::rememberShownChapter()
{
    const std::optional<int> chapter = selectedChapterRow();
    if (!chapter)
        return;
    // A write that fails is not reported: the chapter is shown, and the next one tries again.
    m_shownChapterRecord.rememberAfterPaint(
        {m_chapterListBook, ListView2->text(*chapter, ChapterColumn::Page), ListView2->caption(*chapter)});
    markReadingPosition(ListView2, *chapter, false);
}
