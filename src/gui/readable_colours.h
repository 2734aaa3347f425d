#pragma once
// The main window's own colours kept readable on any desktop palette.
//
// The window gives some controls colours of their own (the blue text of the search bar, the
// silver loading panels) and takes the rest from the desktop's palette. On a dark palette the
// blue text would stand on a dark field and the loading panels' light text on silver. Where a
// colour of its own would keep less than readableContrast against what it stands on, the
// background under it becomes the light one such controls are drawn on in a light theme; on a light
// palette nothing changes.
#include <QColor>
#include <QList>
#include <QObject>

class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;

// The contrast ratio of two colours as the Web Content Accessibility Guidelines define it, from
// 1 (the same) to 21 (black on white).
double contrastRatio(const QColor &a, const QColor &b);
// The least contrast of text that reads comfortably (the guidelines' level AA for normal text).
constexpr double readableContrast = 4.5;

// Watches the form's palette and keeps the controls' own colours readable on it: the blue
// label and search box of the search bar, and the loading panels on their silver. The controls
// carry their own colours when this is made; it lives as long as the form.
class ReadableColours : public QObject {
public:
    ReadableColours(QWidget *form, QGroupBox *searchBar, QLabel *blueLabel, QLineEdit *blueEdit,
                    const QList<QLabel *> &silverPanels);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();

    QWidget *m_form;
    QGroupBox *m_searchBar;
    QLabel *m_blueLabel;
    QLineEdit *m_blueEdit;
    QList<QLabel *> m_silverPanels;
    QColor m_blue;   // the search bar's text
    QColor m_silver; // the loading panels' background
};
