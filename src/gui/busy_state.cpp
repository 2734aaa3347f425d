/*
 * Turns the name of a command's order into a list of steps and runs them one by one through a
 * single switch that changes the widgets. enter() and leave() share that switch; the failure path
 * uses it with a fixed order of its own. All objects share one count of the busy states entered,
 * and each object's own flag keeps it from being counted twice or taken off twice. The widgets are
 * not owned and must outlive the object.
 */
#include "busy_state.h"

#include "row_list.h"
#include "shown_text.h"
#include "ui_texts.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QThread>

namespace {

using enum BusyStep;

constexpr BusyStep searchEntering[] = {ShowLoadingPanel, DisableLists, DisableSearchButton, ShowBusyText, PaintNow};
// A listing disables the controls only after its pause.
constexpr BusyStep listingEntering[] = {ShowLoadingPanel, ShowBusyText,       PaintNow, Pause,
                                        DisableLists,     DisableSearchButton};
constexpr BusyStep chapterListEntering[] = {DisableLists, ShowLoadingPanel, DisableSearchButton, ShowBusyText,
                                            PaintNow};

constexpr BusyStep searchSingleBookLeaving[] = {EnableLists, EnableSearchButton, ShowDoneText, HideLoadingPanel,
                                                ShowRowCount};
constexpr BusyStep searchResultPageLeaving[] = {ShowRowCount, ShowDoneText, HideLoadingPanel, EnableLists,
                                                EnableSearchButton};
constexpr BusyStep listingLeaving[] = {HideLoadingPanel, EnableLists, EnableSearchButton, ShowRowCount, ShowDoneText};
constexpr BusyStep chapterListLeaving[] = {EnableLists, HideLoadingPanel, EnableSearchButton, ShowDoneText,
                                           ShowRowCount};

constexpr int listingPauseMs = 100;

} // namespace

// The spans point into constant arrays that last as long as the program, so a caller may keep
// them.
std::span<const BusyStep> enteringSteps(BusyEntering order)
{
    switch (order) {
    case BusyEntering::Search:
        return searchEntering;
    case BusyEntering::Listing:
        return listingEntering;
    case BusyEntering::ChapterList:
        return chapterListEntering;
    }
    // Reached only with a value outside the enumerators; the empty span then means no steps.
    return {};
}

std::span<const BusyStep> leavingSteps(BusyLeaving order)
{
    switch (order) {
    case BusyLeaving::SearchSingleBook:
        return searchSingleBookLeaving;
    case BusyLeaving::SearchResultPage:
        return searchResultPageLeaving;
    case BusyLeaving::Listing:
        return listingLeaving;
    case BusyLeaving::ChapterList:
        return chapterListLeaving;
    }
    return {};
}

BusyState::BusyState(const BusyWidgets &widgets, const FilledList &filled) : m_widgets(widgets), m_filled(filled) { }

BusyState::~BusyState()
{
    if (m_entered)
        leaveAfterFailure();
}

void BusyState::enter(BusyEntering order)
{
    // Counted before the steps run, because PaintNow handles events and work run from there must
    // already find anyEntered() true. Entering twice without leaving counts once.
    if (!m_entered)
        ++s_entered;
    m_entered = true;
    for (const BusyStep step : enteringSteps(order))
        run(step);
}

void BusyState::leave(BusyLeaving order)
{
    // The steps come before the flag is cleared: if one throws, the destructor still finds the
    // state entered and restores the widgets.
    for (const BusyStep step : leavingSteps(order))
        run(step);
    if (m_entered)
        --s_entered;
    m_entered = false;
}

// Clearing the flag keeps the destructor from doing this again. Called without a state entered, it
// leaves the count alone but still resets the widgets.
void BusyState::leaveAfterFailure()
{
    if (m_entered)
        --s_entered;
    m_entered = false;
    run(HideLoadingPanel);
    run(EnableLists);
    run(EnableSearchButton);
    setToolState(QString());
}

void BusyState::run(BusyStep step)
{
    switch (step) {
    case ShowLoadingPanel:
        m_filled.loadingPanel->show();
        break;
    case DisableLists:
        setLists(false);
        break;
    case DisableSearchButton:
        m_widgets.searchButton->setEnabled(false);
        break;
    case ShowBusyText:
        setToolState(ui::busyText());
        break;
    case PaintNow:
        QCoreApplication::processEvents();
        break;
    case Pause:
        // Blocks the GUI thread, so nothing is painted meanwhile; PaintNow has to come earlier in
        // the order for the busy text to be seen.
        QThread::msleep(listingPauseMs);
        break;
    case HideLoadingPanel:
        m_filled.loadingPanel->hide();
        break;
    case EnableLists:
        setLists(true);
        break;
    case EnableSearchButton:
        m_widgets.searchButton->setEnabled(true);
        break;
    case ShowDoneText:
        setToolState(ui::doneText());
        break;
    case ShowRowCount:
        // Counts the rows at this moment, so the list must be filled before leave() is called.
        m_filled.countPanel->setText(ui::shownText(ui::rowCountText(m_filled.list->rowCount())));
        break;
    }
}

void BusyState::setLists(bool enabled)
{
    m_widgets.resultList->setEnabled(enabled);
    m_widgets.chapterList->setEnabled(enabled);
}

void BusyState::setToolState(const QString &text) { m_widgets.toolState->setText(ui::shownText(text)); }
