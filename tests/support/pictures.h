#pragma once
// Comparing two pictures of the windows pixel by pixel, for the tests that check that a faster way
// of painting shows what the plain way shows.
#include <QDir>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

// Equal pictures, or where they differ (both pictures are then kept in the temporary folder).
inline ::testing::AssertionResult samePicture(const QImage &shown, const QImage &plain, const QString &what)
{
    if (shown.size() != plain.size()) {
        return ::testing::AssertionFailure() << what.toStdString() << ": sizes differ, " << shown.width() << "x"
                                             << shown.height() << " against " << plain.width() << "x" << plain.height();
    }
    const QImage a = shown.convertToFormat(QImage::Format_ARGB32);
    const QImage b = plain.convertToFormat(QImage::Format_ARGB32);
    int differing = 0;
    QPoint first;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y) && differing++ == 0)
                first = QPoint(x, y);
        }
    }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    const QString stem = QDir::tempPath() + QStringLiteral("/tolvane-render-") + what;
    a.save(stem + QStringLiteral("-shown.png"));
    b.save(stem + QStringLiteral("-plain.png"));
    return ::testing::AssertionFailure() << what.toStdString() << ": " << differing << " pixels differ, the first at ("
                                         << first.x() << ", " << first.y() << "); pictures in " << stem.toStdString()
                                         << "-*.png";
}
