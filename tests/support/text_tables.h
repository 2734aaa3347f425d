#pragma once
// The tables of a shown page, at any depth: for the checks of how far a page's tables reach.
#include <QList>
#include <QTextFrame>
#include <QTextTable>

// Every table inside frame, nested ones after the table or frame holding them.
inline QList<QTextTable *> tablesOf(const QTextFrame *frame)
{
    QList<QTextTable *> tables;
    for (QTextFrame *child : frame->childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(child))
            tables << table;
        tables << tablesOf(child);
    }
    return tables;
}
