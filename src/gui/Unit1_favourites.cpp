// The favourites commands: show the stored favourites, store the selected book, delete one.
#include "Unit1.h"
#include "platform/error.h"
#include "platform/messages.h"
#include "store_favourites.h"
#include "ui_texts.h"

#include <vector>

namespace {

int favouritesCount(const QString &muqianshouchang)
{
    return muqianshouchang.isEmpty() ? 0 : platform::strToInt(muqianshouchang);
}

} // namespace

void TForm1::N34Click()
{
    ListView1->clear();
    ListView2->clear();
    N34->setChecked(true);
    // Keys are read from 1 up to the first empty one; a value that is not eight fields takes its
    // key but shows no row.
    const QStringList values = store::readFavouritesInOrder();
    std::vector<ListRow> rows;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QString key = QString::number(i + 1);
        muqianshouchang = key;
        if (const auto fields = store::favouriteFields(values[i]))
            rows.push_back(bookRow(key, *fields));
    }
    ListView1->appendRows(std::move(rows));
    markFavouriteNews();
}

void TForm1::N32Click()
{
    const std::optional<int> row = selectedBookRow();
    if (!row) {
        platform::showMessage(ui::noSelectionMessage());
        return;
    }
    // Keys past the count that hold a favourite are passed over, never replaced.
    const int key =
        store::addFavourite(favouritesCount(muqianshouchang), store::favouriteValue(ListView1->fields(*row)));
    // Raised only once stored, so a failed write leaves no gap in the keys.
    muqianshouchang = QString::number(key);
}

void TForm1::N33Click()
{
    if (!N34->isChecked()) {
        platform::showMessage(QStringLiteral("请转到我的收藏在进行删除"));
        return;
    }

    QList<QStringList> rows;
    for (int i = 0; i < ListView1->rowCount(); ++i)
        rows.append(ListView1->fields(i));
    const std::optional<int> selected = selectedBookRow();
    const qsizetype deletedRow = selected ? *selected : -1;
    if (selected)
        ListView1->removeRow(*selected);
    // No row stays selected (the list would select the next one, which a second "删除收藏" would
    // then delete unasked).
    ListView1->selectionModel()->clear();
    // Stored favourites that no row stands for are kept (see store::rewriteAfterDeletion).
    muqianshouchang = QString::number(store::rewriteAfterDeletion(rows, deletedRow));
}
