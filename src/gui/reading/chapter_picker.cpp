/*
 * Lists the chapters in a dialog and narrows them while the user types. The constructor copies and
 * folds the titles once; refilter() then turns the filter's text and the toggle into row numbers
 * and hands them to the model, which looks the titles up by row. Two kinds of row meet here, the
 * chapter list's own and the position in the filtered list, and chapterRow() and shownRowOf()
 * translate between them.
 */
#include "reading/chapter_picker.h"

#include "reading/text_find.h"

#include <QCoreApplication>
#include <QFont>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace reading {

// titles is kept as a pointer, so the list must outlive its use here. The reset clears the view's
// current row, which refilter() therefore reads beforehand.
void ChapterPickerModel::setRows(const QStringList *titles, QList<int> rows, std::optional<int> marked)
{
    beginResetModel();
    m_titles = titles;
    m_rows = std::move(rows);
    m_marked = marked;
    endResetModel();
}

QVariant ChapterPickerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || !m_titles)
        return {};
    const int row = m_rows[index.row()];
    if (role == Qt::DisplayRole)
        return QStringLiteral("%1  %2").arg(row + 1).arg(m_titles->value(row));
    if (role == Qt::FontRole && m_marked == row) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return {};
}

// The filter 12 finds titles holding 12 and the chapters numbered 12, 120 to 129 and so on. Only
// ASCII digits make a number, since QString::number() writes those. An empty filter lists every
// row.
QList<int> filteredChapterRows(const QStringList &foldedTitles, const QString &filter, bool newestFirst)
{
    const QString needle = foldedForFind(filter.trimmed());
    bool isNumber = !needle.isEmpty();
    for (QChar c : needle)
        isNumber = isNumber && c.isDigit() && c.unicode() < 0x80;
    QList<int> rows;
    rows.reserve(foldedTitles.size());
    const int count = int(foldedTitles.size());
    for (int i = 0; i < count; ++i) {
        const int row = newestFirst ? count - 1 - i : i;
        if (needle.isEmpty() || foldedTitles[row].contains(needle)
            || (isNumber && QString::number(row + 1).startsWith(needle)))
            rows.append(row);
    }
    return rows;
}

ChapterPicker::ChapterPicker(ChapterRows &rows, QWidget *parent) : QDialog(parent), m_rows(rows)
{
    setWindowTitle(QStringLiteral("章节列表"));
    resize(360, 480);
    auto *column = new QVBoxLayout(this);
    filter = new QLineEdit(this);
    filter->setPlaceholderText(QStringLiteral("章节名或序号"));
    column->addWidget(filter);
    newestFirst = new QCheckBox(QStringLiteral("最新在前"), this);
    column->addWidget(newestFirst);
    list = new QListView(this);
    list->setUniformItemSizes(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    model = new ChapterPickerModel(this);
    list->setModel(model);
    column->addWidget(list, 1);

    const int count = rows.chapterCount();
    m_titles.reserve(count);
    m_folded.reserve(count);
    // Both lists are filled in step, so one row number fits m_titles, m_folded and the chapter
    // list.
    for (int row = 0; row < count; ++row) {
        m_titles.append(rows.chapterTitle(row));
        m_folded.append(foldedForFind(m_titles.back()));
    }
    m_selected = rows.selectedChapter();
    refilter();

    connect(filter, &QLineEdit::textChanged, this, [this] { refilter(); });
    connect(newestFirst, &QCheckBox::toggled, this, [this] { refilter(); });
    connect(list, &QListView::activated, this, [this] { choose(); });
    filter->installEventFilter(this);
    filter->setFocus();
}

void ChapterPicker::refilter()
{
    const int before = currentChapterRow();
    model->setRows(&m_titles, filteredChapterRows(m_folded, filter->text(), newestFirst->isChecked()),
                   m_rows.markedChapter());
    // The chapter shown (or the one current before) stays current when it is listed.
    int shown = model->shownRowOf(before >= 0 ? before : m_selected.value_or(-1));
    // When the filter hides the current chapter, the first row listed becomes current and stays so
    // once the filter is cleared. m_selected counts only while nothing is current, as on opening
    // or after an empty result.
    if (shown < 0 && model->rowCount() > 0)
        shown = 0;
    if (shown >= 0) {
        list->setCurrentIndex(model->index(shown));
        list->scrollTo(model->index(shown), QAbstractItemView::PositionAtCenter);
    }
}

int ChapterPicker::currentChapterRow() const { return model->chapterRow(list->currentIndex().row()); }

// With nothing listed there is no current row, and the picker stays open.
void ChapterPicker::choose()
{
    const int row = currentChapterRow();
    if (row < 0)
        return;
    // Set before accept(), so that whoever hears of the closing finds chosen() filled.
    m_chosen = row;
    accept();
}

bool ChapterPicker::eventFilter(QObject *watched, QEvent *event)
{
    // Up, Down, PageUp and PageDown in the filter box move in the list; Enter chooses.
    if (watched == filter && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // The list gets the key while the focus, and so the typing, stays in the filter box.
            QCoreApplication::sendEvent(list, key);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            choose();
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace reading
