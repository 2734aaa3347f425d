#pragma once
// A report list of the main window: a tree view without branches over a RowModel, with grid
// lines, whole-row selection of at most one row, fixed column widths and hidden columns of width
// 0. The commands and the tests read and select rows through the small interface below.
#include "row_model.h"

#include <QTreeView>
#include <optional>
#include <vector>

class RowList : public QTreeView {
    Q_OBJECT

public:
    RowList(const QStringList &columnCaptions, const QList<int> &columnWidths, QWidget *parent = nullptr);

    RowModel *rows() const { return m_rows; }

    int rowCount() const { return m_rows->rowCount(); }
    int columnCount() const { return m_rows->columnCount(); }
    QString columnCaption(int column) const;
    // Column 0 is the caption (display number, chapter title), columns 1.. the fields.
    QString text(int row, int column) const { return m_rows->text(row, column); }
    QString text(int row, BookColumn column) const { return m_rows->text(row, column); }
    QString text(int row, ChapterColumn column) const { return m_rows->text(row, column); }
    void setText(int row, int column, const QString &text);
    QString caption(int row) const { return m_rows->caption(row); }
    QStringList fields(int row) const { return m_rows->fields(row); }

    std::optional<int> selectedRow() const;
    // Makes row the current and only selected row, as a click on it does.
    void selectRow(int row);
    // The area of a row in the view's viewport.
    QRect rowRect(int row) const;

    void appendRows(std::vector<ListRow> rows);
    void appendCells(RowModel::Cells cells) { m_rows->appendCells(std::move(cells)); }
    void appendCells(RowModel::Cells cells, const QString &lastColumnPrefix)
    {
        m_rows->appendCells(std::move(cells), lastColumnPrefix);
    }
    void appendRow(ListRow row);
    void removeRow(int row);
    void clear();

protected:
    // Until a key or a click picks a row, the list has no current row, as on the platform: the
    // first Down, Up, Home, End or PageDown then picks a row counted from the first (the first
    // Down selects the first row). Qt would make the first row current, unselected, as the list
    // gets the focus, and go on from there.
    void focusInEvent(QFocusEvent *event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

    // A disabled list hands its keyboard focus to nobody, as the window framework the program
    // was made for does: Qt would pass it on to the search box, whose focus handler would then
    // swallow the hint text whenever a command disables the focused list.
    bool focusNextPrevChild(bool next) override;

private:
    RowModel *m_rows;
};
