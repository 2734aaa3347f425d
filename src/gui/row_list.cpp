/*
 * Shows a RowModel as a flat, grid-lined table and steers keyboard selection while the list has no
 * current row. The constructor creates the model, and edits pass through to it, while selection
 * and the current row live in the view's selection model. Focus and key handling work as a pair:
 * focusInEvent undoes the current row Qt sets on focus, and moveCursor then decides where the
 * first key lands.
 */
#include "row_list.h"

#include "cell_painting.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Report-style list views draw grid lines between cells.
class GridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // A filled-in copy goes to the one-line painter; the fallback gets the untouched option,
        // because the base class fills in its own. The grid comes last, so that no cell background
        // covers it.
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        if (!paintOneLineCell(painter, cell))
            QStyledItemDelegate::paint(painter, option, index);
        paintGridLines(painter, option.rect, option.palette);
    }
};

} // namespace

RowList::RowList(const QStringList &columnCaptions, const QList<int> &columnWidths, QWidget *parent)
    : QTreeView(parent), m_rows(new RowModel(columnCaptions, this))
{
    // Comes before the column loop: the header has no sections to size or hide until a model is
    // set.
    setModel(m_rows);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    // Every row is as high as the first: the view lays out and paints the visible rows only.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new GridDelegate(this));
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    for (int column = 0; column < columnWidths.size(); ++column) {
        setColumnWidth(column, columnWidths[column]);
        // Columns of width 0 hold data the user never sees.
        if (columnWidths[column] == 0)
            setColumnHidden(column, true);
    }
}

QString RowList::columnCaption(int column) const { return m_rows->headerData(column, Qt::Horizontal).toString(); }

void RowList::setText(int row, int column, const QString &text) { m_rows->setData(m_rows->index(row, column), text); }

std::optional<int> RowList::selectedRow() const
{
    // A selected row yields one index per column, all with the same row, so the first is enough.
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return std::nullopt;
    return selected.first().row();
}

void RowList::selectRow(int row) { setCurrentIndex(m_rows->index(row, 0)); }

QRect RowList::rowRect(int row) const { return visualRect(m_rows->index(row, 0)); }

void RowList::appendRows(std::vector<ListRow> rows) { m_rows->appendRows(std::move(rows)); }

void RowList::appendRow(ListRow row)
{
    std::vector<ListRow> rows;
    rows.push_back(std::move(row));
    m_rows->appendRows(std::move(rows));
}

void RowList::removeRow(int row) { m_rows->removeRows(row, 1); }

void RowList::clear() { m_rows->clear(); }

void RowList::focusInEvent(QFocusEvent *event)
{
    // Read before the base call, which may itself set a current row. Clearing that one leaves the
    // selection alone.
    const bool hadCurrentRow = currentIndex().isValid();
    QTreeView::focusInEvent(event);
    if (!hadCurrentRow && !selectionModel()->hasSelection())
        selectionModel()->clearCurrentIndex();
}

QModelIndex RowList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // An empty list goes to the base class too, so the cases below can count on a row 0. With 30
    // rows and none current, End gives row 29, while Down, Up and Home give row 0.
    if (currentIndex().isValid() || rowCount() == 0)
        return QTreeView::moveCursor(action, modifiers);
    switch (action) {
    case MoveEnd:
        return m_rows->index(rowCount() - 1, 0);
    // QTreeView counts a page from the current row, so row 0 is lent as the start; NoUpdate keeps
    // it unselected.
    case MovePageDown: {
        // A page on from the first row; the list is left without a current row, so that the row
        // reached is selected even where it is the first.
        selectionModel()->setCurrentIndex(m_rows->index(0, 0), QItemSelectionModel::NoUpdate);
        const QModelIndex reached = QTreeView::moveCursor(action, modifiers);
        selectionModel()->clearCurrentIndex();
        return reached;
    }
    default:
        return m_rows->index(0, 0);
    }
}

bool RowList::focusNextPrevChild(bool next) { return isEnabled() && QTreeView::focusNextPrevChild(next); }
