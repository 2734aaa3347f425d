#pragma once
// Records what would have been shown in message boxes or opened in the browser, and answers the
// colour and save-file dialogs, while alive. A recorder made while another one records (a test inside a
// fixture's) takes over, and hands the seam back to the outer one when it goes; the last one gives
// back the real box, browser and dialog.
#include "platform/colordialog.h"
#include "platform/filedialog.h"
#include "platform/messages.h"
#include "platform/shell.h"
#include "seam_guard.h"

#include <QStringList>

#include <utility>

class MessageRecorder {
public:
    MessageRecorder() : m_outer(s_current) { install(this); }
    // A recorder that lets the messages through to the real box while alive, for the tests of
    // the box itself; it records nothing.
    struct RealBoxes { };
    explicit MessageRecorder(RealBoxes) : m_real(true), m_outer(s_current) { install(this); }
    ~MessageRecorder() { install(m_outer); }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    QStringList messages;

private:
    static void install(MessageRecorder *recorder)
    {
        s_current = recorder;
        if (recorder && !recorder->m_real)
            platform::setMessageSink([recorder](const QString &text) { recorder->messages << text; });
        else
            platform::setMessageSink({});
    }

    SeamGuard m_guard{"message box"};
    bool m_real = false;
    MessageRecorder *m_outer;
    static inline MessageRecorder *s_current = nullptr;
};

class UrlRecorder {
public:
    UrlRecorder() : m_outer(s_current) { install(this); }
    // A recorder that lets the addresses through to the real opener while alive, for the tests of
    // the opener itself; it records nothing.
    struct RealBrowser { };
    explicit UrlRecorder(RealBrowser) : m_real(true), m_outer(s_current) { install(this); }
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
        if (recorder && !recorder->m_real)
            platform::setUrlOpener([recorder](const QString &url) {
                recorder->urls << url;
                return recorder->opens;
            });
        else
            platform::setUrlOpener({});
    }

    SeamGuard m_guard{"browser"};
    bool m_real = false;
    UrlRecorder *m_outer;
    static inline UrlRecorder *s_current = nullptr;
};

// Answers every question (askQuestion) instead of the user, and records its text.
class QuestionAnswers {
public:
    explicit QuestionAnswers(bool answer) : answer(answer), m_outer(s_current) { install(this); }
    ~QuestionAnswers() { install(m_outer); }
    QuestionAnswers(const QuestionAnswers &) = delete;
    QuestionAnswers &operator=(const QuestionAnswers &) = delete;

    bool answer;
    QStringList questions;

private:
    static void install(QuestionAnswers *answers)
    {
        s_current = answers;
        if (answers)
            platform::setQuestionSink([answers](const QString &text) {
                answers->questions << text;
                return answers->answer;
            });
        else
            platform::setQuestionSink({});
    }

    SeamGuard m_guard{"question box"};
    QuestionAnswers *m_outer;
    static inline QuestionAnswers *s_current = nullptr;
};

// Answers every colour dialog instead of the user: given the colour the dialog would open on, the
// chosen colour or nothing for cancel.
class ColourDialogAnswers {
public:
    using Answerer = platform::ColorDialog::Answerer;

    explicit ColourDialogAnswers(Answerer answerer) : m_answerer(std::move(answerer)), m_outer(s_current)
    {
        install(this);
    }
    ~ColourDialogAnswers() { install(m_outer); }
    ColourDialogAnswers(const ColourDialogAnswers &) = delete;
    ColourDialogAnswers &operator=(const ColourDialogAnswers &) = delete;

private:
    static void install(ColourDialogAnswers *answers)
    {
        s_current = answers;
        platform::ColorDialog::setAnswerer(answers ? answers->m_answerer : Answerer());
    }

    SeamGuard m_guard{"colour dialog"};
    Answerer m_answerer;
    ColourDialogAnswers *m_outer;
    static inline ColourDialogAnswers *s_current = nullptr;
};

// Answers every save-file dialog instead of the user, and records what each asked: the answerer
// gives the chosen path or nothing for cancel.
class SaveFileAnswers {
public:
    using Answerer = platform::SaveFileAnswerer;

    explicit SaveFileAnswers(Answerer answerer) : m_answerer(std::move(answerer)), m_outer(s_current)
    {
        install(this);
    }
    // Every dialog answered with path.
    explicit SaveFileAnswers(const QString &path)
        : SaveFileAnswers([path](const platform::SaveFileQuestion &) { return std::optional<QString>(path); })
    {
    }
    ~SaveFileAnswers() { install(m_outer); }
    SaveFileAnswers(const SaveFileAnswers &) = delete;
    SaveFileAnswers &operator=(const SaveFileAnswers &) = delete;

    QList<platform::SaveFileQuestion> questions;

private:
    static void install(SaveFileAnswers *answers)
    {
        s_current = answers;
        if (answers)
            platform::setSaveFileAnswerer([answers](const platform::SaveFileQuestion &question) {
                answers->questions << question;
                return answers->m_answerer(question);
            });
        else
            platform::setSaveFileAnswerer({});
    }

    SeamGuard m_guard{"save-file dialog"};
    Answerer m_answerer;
    SaveFileAnswers *m_outer;
    static inline SaveFileAnswers *s_current = nullptr;
};
