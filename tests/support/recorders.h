#pragma once
// Records what would have been shown in message boxes or opened in the browser, while alive. A
// recorder made while another one records (a test inside a fixture's) takes over, and hands the
// seam back to the outer one when it goes; the last one gives back the real box and browser.
#include "platform/messages.h"
#include "platform/shell.h"

#include <QStringList>

class MessageRecorder {
public:
    MessageRecorder() : m_outer(s_current) { install(this); }
    ~MessageRecorder() { install(m_outer); }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    QStringList messages;

private:
    static void install(MessageRecorder *recorder)
    {
        s_current = recorder;
        if (recorder)
            platform::setMessageSink([recorder](const QString &text) { recorder->messages << text; });
        else
            platform::setMessageSink({});
    }

    MessageRecorder *m_outer;
    static inline MessageRecorder *s_current = nullptr;
};

class UrlRecorder {
public:
    UrlRecorder() : m_outer(s_current) { install(this); }
    ~UrlRecorder() { install(m_outer); }
    UrlRecorder(const UrlRecorder &) = delete;
    UrlRecorder &operator=(const UrlRecorder &) = delete;

    QStringList urls;
    // What the opener reports: false as when no browser can be started.
    bool opens = true;

private:
    static void install(UrlRecorder *recorder)
    {
        s_current = recorder;
        if (recorder)
            platform::setUrlOpener([recorder](const QString &url) {
                recorder->urls << url;
                return recorder->opens;
            });
        else
            platform::setUrlOpener({});
    }

    UrlRecorder *m_outer;
    static inline UrlRecorder *s_current = nullptr;
};
