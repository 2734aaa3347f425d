// The main window and the update check: while the favourites are shown, a favourite with news
// stands out as the chapter list's reading mark does (bold caption), and its tooltip says what is
// new. Without a library connected, or without results, the list is as it always was.
#include "Unit1.h"

#include "library/update_check.h"

void TForm1::showUpdateNews()
{
    if (N34->isChecked())
        markFavouriteNews();
}

void TForm1::markFavouriteNews()
{
    if (!m_library || !N34->isChecked())
        return;
    const std::map<QString, library::UpdateResult> news = m_library->updateNews();
    if (news.empty())
        return;
    QAbstractItemModel *model = ListView1->model();
    QFont bold;
    bold.setBold(true);
    for (int row = 0; row < ListView1->rowCount(); ++row) {
        const auto found = news.find(ListView1->text(row, BookColumn::BookPage));
        const bool hasNews = found != news.end() && found->second.hasNews;
        const QModelIndex caption = model->index(row, 0);
        model->setData(caption, hasNews ? QVariant(bold) : QVariant(), Qt::FontRole);
        model->setData(caption, hasNews ? QVariant(library::newsTooltip(found->second)) : QVariant(),
                       Qt::ToolTipRole);
    }
}
