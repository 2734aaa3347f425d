#include "platform/messages.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

namespace {
MessageSink &sink()
{
    static MessageSink current;
    return current;
}
} // namespace

void showMessage(const QString &text)
{
    if (sink()) {
        sink()(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // Shown as it stands: a text from a page keeps its tags and entities.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void setMessageSink(MessageSink newSink) { sink() = std::move(newSink); }

} // namespace platform
