#include "busy_state.h"

#include "Unit1.h"
#include "ui_texts.h"

#include <QCoreApplication>

BusyState::BusyState(TForm1 &form, QLabel *loadingPanel) : m_form(form), m_loadingPanel(loadingPanel)
{
}

BusyState::~BusyState()
{
    if (m_entered)
        leaveAfterFailure();
}

void BusyState::showLoadingPanel()
{
    m_entered = true;
    m_loadingPanel->show();
}

void BusyState::disableLists()
{
    m_entered = true;
    m_form.ListView1->setEnabled(false);
    m_form.ListView2->setEnabled(false);
}

void BusyState::disableSearchButton()
{
    m_entered = true;
    m_form.Button1->setEnabled(false);
}

void BusyState::showBusyText()
{
    m_entered = true;
    m_form.setPanelText(StatusPanel::ToolState, ui::busyText());
}

void BusyState::paintNow()
{
    QCoreApplication::processEvents();
}

void BusyState::hideLoadingPanel()
{
    m_loadingPanel->hide();
}

void BusyState::enableLists()
{
    m_form.ListView1->setEnabled(true);
    m_form.ListView2->setEnabled(true);
}

void BusyState::enableSearchButton()
{
    m_form.Button1->setEnabled(true);
}

void BusyState::showDoneText()
{
    m_form.setPanelText(StatusPanel::ToolState, ui::doneText());
}

void BusyState::leaveAfterFailure()
{
    m_entered = false;
    hideLoadingPanel();
    enableLists();
    enableSearchButton();
    m_form.setPanelText(StatusPanel::ToolState, QString());
}
