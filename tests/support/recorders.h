#pragma once
// Records what would have been shown in message boxes or opened in the browser, while alive.
#include "platform/messages.h"
#include "platform/shell.h"

#include <QStringList>

class MessageRecorder {
public:
    MessageRecorder()
    {
        platform::setMessageSink([this](const QString &text) { messages << text; });
    }
    ~MessageRecorder() { platform::setMessageSink({}); }
    QStringList messages;
};

class UrlRecorder {
public:
    UrlRecorder()
    {
        platform::setUrlOpener([this](const QString &url) { urls << url; });
    }
    ~UrlRecorder() { platform::setUrlOpener({}); }
    QStringList urls;
};
