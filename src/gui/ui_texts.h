#pragma once
// Texts of the main window that more than one file shows, byte for byte, and the status bar's
// panels by name.
#include <QString>

// The six panels of the main window's status bar, left to right.
enum class StatusPanel {
    FoundCaption = 0,    // "共搜索到:"
    FoundCount = 1,      // rows of the result list, "N篇"
    ChaptersCaption = 2, // "当前总章节:"
    ChapterCount = 3,    // rows of the chapter list, "N篇"
    ToolCaption = 4,     // "工具状态:"
    ToolState = 5,       // busy, done or empty
};
constexpr int statusPanelCount = 6;

namespace ui {

// The tool state while a command fills a list, and after it.
inline QString busyText() { return QStringLiteral("正在搜索中......"); }
inline QString doneText() { return QStringLiteral("搜索完成"); }
// A row count in the status bar: the number followed by this.
inline QString rowsSuffix() { return QStringLiteral("篇"); }
inline QString rowCountText(int rows) { return QString::number(rows) + rowsSuffix(); }
// The tool state while the reader shows a chapter of the library, opened without the site.
inline QString fromLibraryText() { return QStringLiteral("已从书库载入"); }
// The refusal of a command that needs a selected book row.
inline QString noSelectionMessage() { return QStringLiteral("请至少选择一个项目"); }

} // namespace ui
