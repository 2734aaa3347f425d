/*
 * Asks for a save path through a modal Qt dialog, unless an answerer shared by the whole process
 * is set and replies instead.
 */
#include "platform/filedialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace platform {

namespace {
SaveFileAnswerer &answerer()
{
    static SaveFileAnswerer current;
    return current;
}
} // namespace

std::optional<QString> askSaveFileName(QWidget *owner, const SaveFileQuestion &question)
{
    if (answerer())
        return answerer()(question);
    QFileDialog dialog(owner, question.caption);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(question.filter);
    dialog.setDefaultSuffix(question.defaultSuffix);
    // For "/books/a.txt" the dialog opens in "/books" and proposes "a.txt".
    const QFileInfo proposed(question.proposedPath);
    dialog.setDirectory(proposed.absolutePath());
    dialog.selectFile(proposed.fileName());
    // constFirst() needs a non-empty list, so accepting without a file counts as cancelling.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void setSaveFileAnswerer(SaveFileAnswerer newAnswerer) { answerer() = std::move(newAnswerer); }

} // namespace platform
