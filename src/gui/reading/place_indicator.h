#pragma once
// A discreet indicator over the page's top right corner: the chapter's place in the book
// ("n / N") and how far into the chapter the view is (percent). It shows when the place changes
// and fades while the user reads on.
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>

namespace reading {

// "n / N  p%": chapter (from 1) of chapters, and the percent of the chapter scrolled through.
QString placeIndicatorText(int chapter, int chapters, int scrolled, int scrollRange);

class PlaceIndicator : public QLabel {
    Q_OBJECT

public:
    explicit PlaceIndicator(QWidget *page);
    static constexpr int shownMs = 1500;
    static constexpr int fadeMs = 800;

    // Shows text at full strength, to fade after a while.
    void showPlace(const QString &text);
    qreal opacity() const { return m_effect->opacity(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    QGraphicsOpacityEffect *m_effect;
    QPropertyAnimation m_fade;
    QTimer m_rest;
};

} // namespace reading
