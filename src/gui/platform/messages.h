#pragma once
// Message boxes. Every user message and every error shown by the guard goes through
// showMessage(); a test replaces the sink and records the texts instead of opening a modal box.
#include "platform/error.h"

#include <QString>
#include <functional>
#include <utility>

namespace platform {

using MessageSink = std::function<void(const QString &text)>;

// A plain message box with an OK button that waits for the user (or the test's sink).
void showMessage(const QString &text);
// Replaces the sink; an empty function restores the real message box.
void setMessageSink(MessageSink sink);

// A question with the buttons Yes and No (No the default), for a command that asks before it
// does what cannot be undone; true for Yes. A test answers through the question sink; without
// one, a message sink in place records the text and the answer is No.
using QuestionSink = std::function<bool(const QString &text)>;
bool askQuestion(const QString &text);
void setQuestionSink(QuestionSink sink);

// Runs a handler the way the window framework does: an error ends the handler and its message
// is shown; the program runs on. A command the user cancelled ends without a message.
template<class Handler> void guarded(Handler &&handler)
{
    try {
        std::forward<Handler>(handler)();
    } catch (const Cancelled &) {
    } catch (const Error &e) {
        showMessage(e.message());
    } catch (const std::exception &e) {
        showMessage(QString::fromUtf8(e.what()));
    }
}

} // namespace platform
