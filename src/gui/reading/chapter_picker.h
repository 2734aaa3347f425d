#pragma once
// The reader's chapter picker (Ctrl+G): the chapter list's rows, the row marked as where the user
// stopped in bold, filtered as the user types (title text, or the chapter's number in the list),
// the chapter shown selected, newest first by a toggle. Choosing a row (Enter, a double-click)
// closes the picker; the reader then opens it through ChapterRows.
//
// The titles are folded once when the picker opens; each key then filters them by a plain scan
// into a list of row numbers, which a small model shows (20,000 rows within a few milliseconds).
#include "chapter_rows.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QList>
#include <QStringList>
#include <optional>

namespace reading {

// The rows shown: row numbers of the chapter list.
class ChapterPickerModel : public QAbstractListModel {
public:
    explicit ChapterPickerModel(QObject *parent = nullptr) : QAbstractListModel(parent) { }
    void setRows(const QStringList *titles, QList<int> rows, std::optional<int> marked);
    int chapterRow(int shownRow) const { return m_rows.value(shownRow, -1); }
    int shownRowOf(int chapterRow) const { return int(m_rows.indexOf(chapterRow)); }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;

private:
    const QStringList *m_titles = nullptr;
    QList<int> m_rows;
    std::optional<int> m_marked;
};

// The rows of titles (folded as the picker folds them) that match filter, in the list's order
// or newest first: a title holding the filter's text, or a row whose number (from 1) starts
// with the filter when it is all digits.
QList<int> filteredChapterRows(const QStringList &foldedTitles, const QString &filter, bool newestFirst);

class ChapterPicker : public QDialog {
    Q_OBJECT

public:
    ChapterPicker(ChapterRows &rows, QWidget *parent);

    QLineEdit *filter = nullptr;
    QCheckBox *newestFirst = nullptr; // "最新在前"
    QListView *list = nullptr;
    ChapterPickerModel *model = nullptr;

    // The chapter list's row of the picker's current row; -1 without one.
    int currentChapterRow() const;
    // Chooses the current row (as Enter and a double-click do) and closes the picker.
    void choose();
    // The chapter list's row chosen, once the picker has closed by a choice.
    std::optional<int> chosen() const { return m_chosen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refilter();

    ChapterRows &m_rows;
    QStringList m_titles;
    QStringList m_folded;
    std::optional<int> m_selected;
    std::optional<int> m_chosen;
};

} // namespace reading
