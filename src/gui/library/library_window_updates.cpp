// The library window's update check: "检查更新" for the selected book, "全部检查" for every
// library book and favourite, "取消检查"; each book's news after its download state; the
// automatic check (off by default) and its interval.
#include "library/library.h"
#include "library/library_window.h"
#include "library/update_settings.h"
#include "platform/messages.h"
#include "store_favourites.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

// Builds the check's controls as one row at the end of the given layout and connects them. The
// buttons run their commands, while the check box and the spin box write each change straight to
// the settings. Stored values are not read here; restoreUpdateSettings() does that.
void LibraryWindow::buildUpdateControls(QVBoxLayout *layout)
{
    checkButton = new QPushButton(QStringLiteral("检查更新"), this);
    checkAllButton = new QPushButton(QStringLiteral("全部检查"), this);
    cancelCheckButton = new QPushButton(QStringLiteral("取消检查"), this);
    cancelCheckButton->setEnabled(false);
    automaticCheck = new QCheckBox(QStringLiteral("自动检查更新"), this);
    auto *intervalLabel = new QLabel(QStringLiteral("间隔(小时):"), this);
    checkInterval = new QSpinBox(this);
    // The range comes before the value because a spin box clamps what it is given to its current
    // range. Both come before the connections below, so the default is not stored as if the user
    // had chosen it.
    checkInterval->setRange(1, library::updates::maximumIntervalHours);
    checkInterval->setValue(library::updates::defaultIntervalHours);
    intervalLabel->setBuddy(checkInterval);
    checkLine = new QLabel(this);
    checkLine->setTextFormat(Qt::PlainText);

    auto *row = new QHBoxLayout;
    for (QWidget *widget : std::initializer_list<QWidget *>{checkButton, checkAllButton, cancelCheckButton, checkLine})
        row->addWidget(widget);
    row->addStretch(1);
    row->addWidget(automaticCheck);
    row->addWidget(intervalLabel);
    row->addWidget(checkInterval);
    layout->addLayout(row);

    connect(checkButton, &QPushButton::clicked, this, [this] { platform::guarded([this] { checkSelected(); }); });
    connect(checkAllButton, &QPushButton::clicked, this, [this] { platform::guarded([this] { checkAll(); }); });
    connect(cancelCheckButton, &QPushButton::clicked, this, [this] { cancelCheck(); });
    connect(automaticCheck, &QCheckBox::toggled, this,
            [](bool on) { platform::guarded([on] { library::updates::storeAutomaticChecks(on); }); });
    connect(checkInterval, &QSpinBox::valueChanged, this,
            [](int hours) { platform::guarded([hours] { library::updates::storeCheckInterval(hours); }); });
}

void LibraryWindow::restoreUpdateSettings()
{
    // With signals blocked until the end of the function, the values just read are not written
    // back through the handlers that store a change. That includes an interval the spin box had to
    // clamp.
    const QSignalBlocker quietCheck(automaticCheck);
    const QSignalBlocker quietInterval(checkInterval);
    automaticCheck->setChecked(library::updates::automaticChecksOn());
    checkInterval->setValue(int(library::updates::checkInterval().count()));
}

void LibraryWindow::checkSelected()
{
    const std::optional<qint64> book = selectedBook();
    if (!book || !m_library.updateCheck())
        return;
    // The reference points into the model, so the target is built from it before
    // showUpdateProgress() refreshes the rows.
    const LibraryRow &row = m_rows->row(m_rows->rowOf(*book));
    m_library.updateCheck()->start({{row.fields.value(0), row.fields.value(3), *book}});
    showUpdateProgress(m_library.updateCheck()->progress());
}

void LibraryWindow::checkAll()
{
    if (!m_library.store() || !m_library.updateCheck())
        return;
    // The guard above covers both pointers, as the store is dereferenced here to gather the
    // targets.
    m_library.updateCheck()->start(library::everyTarget(*m_library.store(), store::readFavouritesInOrder()));
    showUpdateProgress(m_library.updateCheck()->progress());
}

void LibraryWindow::cancelCheck()
{
    // No control changes here: the button and the line follow with the next call of
    // showUpdateProgress().
    if (m_library.updateCheck())
        m_library.updateCheck()->cancel();
}

void LibraryWindow::showUpdateProgress(const library::UpdateProgress &progress)
{
    cancelCheckButton->setEnabled(progress.running);
    // With 3 of 12 done the line reads "正在检查更新 3/12"; once the check has stopped it is emptied.
    checkLine->setText(progress.running ? QStringLiteral("正在检查更新 %1/%2").arg(progress.done).arg(progress.total)
                                        : QString());
    refresh();
}

void LibraryWindow::readNews()
{
    try {
        m_news = m_library.store() ? library::updateResults(*m_library.store())
                                   : std::map<QString, library::UpdateResult>();
    } catch (const library::sql::Failure &) {
        // A failed read drops the old news too, so the rows fall back to the plain download state.
        m_news.clear();
    }
}

QString LibraryWindow::withNews(const QString &state, const QString &bookPage) const
{
    const auto found = m_news.find(bookPage);
    if (found == m_news.end())
        return state;
    const QString news = library::newsText(found->second);
    // A failure takes precedence over news: state "A" with failure "B" gives "A · 检查失败：B".
    // Otherwise news "N" with newest title "T" gives "A · N：T", and empty news leaves "A".
    if (!found->second.failure.isEmpty())
        return state + QStringLiteral(" · 检查失败：") + found->second.failure;
    return news.isEmpty() ? state : state + QStringLiteral(" · ") + news + QStringLiteral("：") + found->second.newestTitle;
}
