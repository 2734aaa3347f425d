// The favourites commands: show the stored favourites, store the selected book, delete one.
#include "Unit1.h"
#include "platform/error.h"
#include "platform/messages.h"
#include "store_favourites.h"

#include <QTreeWidgetItem>
#include <optional>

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
    QList<QTreeWidgetItem *> rows;
    try {
        for (qsizetype i = 0; i < values.size(); ++i) {
            const QString key = QString::number(i + 1);
            muqianshouchang = key;
            if (const auto fields = store::favouriteFields(values[i]))
                rows.append(makeBookRow(key, *fields));
        }
    } catch (...) {
        qDeleteAll(rows);
        throw;
    }
    addBookRows(rows);
}

void TForm1::N32Click()
{
    const QTreeWidgetItem *row = selectedBookRow();
    if (!row) {
        platform::showMessage(QStringLiteral("请至少选择一个项目"));
        return;
    }
    const int key = favouritesCount(muqianshouchang) + 1;
    store::writeFavourite(key, store::favouriteValue(bookRowFields(row)));
    // Raised only once stored, so a failed write leaves no gap in the keys.
    muqianshouchang = QString::number(key);
}

void TForm1::N33Click()
{
    if (!N34->isChecked()) {
        platform::showMessage(QStringLiteral("请转到我的收藏在进行删除"));
        return;
    }

    // Stored favourites that no row of the list stands for (values that show no row, keys behind
    // a gap, books added since the list was loaded) are kept after the rows.
    const QStringList stored = store::storedFavourites();
    QList<std::optional<QStringList>> storedFields;
    for (const QString &value : stored)
        storedFields.append(store::shownFields(value));
    QList<bool> claimed(stored.size(), false);
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QStringList fields = bookRowFields(ListView1->topLevelItem(i));
        for (qsizetype s = 0; s < stored.size(); ++s) {
            if (!claimed[s] && storedFields[s] == fields) {
                claimed[s] = true;
                break;
            }
        }
    }

    if (QTreeWidgetItem *row = selectedBookRow())
        delete row;

    QStringList values;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        values.append(store::favouriteValue(bookRowFields(ListView1->topLevelItem(i))));
    for (qsizetype s = 0; s < stored.size(); ++s) {
        if (!claimed[s])
            values.append(stored[s]);
    }
    store::rewriteFavourites(values);
    muqianshouchang = QString::number(values.size());
}
