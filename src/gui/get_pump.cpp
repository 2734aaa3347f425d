#include "get_pump.h"

#include "platform/error.h"
#include "platform/escape_watch.h"
#include "platform/quit_signals.h"
#include "site_http.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QScopedValueRollback>
#include <qpa/qwindowsysteminterface.h>

namespace {

bool pumping = false; // the one pump of the program, handling events

class ProgramPump : public site::WaitPump {
public:
    void getBegins() override { m_escape.begin(); }

    void pump() override
    {
        // A GET started from inside the pump (the program starts none there) waits without
        // pumping: no command runs inside another.
        if (pumping)
            return;
        const QScopedValueRollback inside(pumping, true);
        // Window-system work only: expose and resize (painted at once), the window manager's ping
        // (answered by the platform plugin), and the paint work the program has posted. Qt counts
        // keys, clicks, the wheel and the window manager's close request as user input: they
        // stay queued, in order, and come after the command. Timers wait too (socket notifiers
        // only under some event dispatchers: glib's hands them out, see quit_signals.h).
        constexpr QEventLoop::ProcessEventsFlags windowSystemOnly =
            QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers;
        QCoreApplication::processEvents(windowSystemOnly);
        // The loop hands out the window system's queued events only once woken for them, and
        // that wake-up may be used up by posted events: what is queued goes out here, input
        // excepted.
        QWindowSystemInterface::sendWindowSystemEvents(windowSystemOnly);
        // The input held back waits in the platform plugin until the loop is next woken: woken
        // now, so that it comes as soon as the command ends, not with the next event from the
        // window system.
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->wakeUp();
        // Esc, the one key looked at while a GET waits, ends it: the command ends as after a
        // failure, without a message.
        if (m_escape.pressed())
            throw platform::Cancelled();
        // A quit signal (a logout, a shutdown) ends it too, so that the program ends now, not
        // when the site answers, up to a minute later.
        if (platform::quitSignalCame())
            throw platform::Cancelled();
    }

private:
    platform::EscapeWatch m_escape;
};

} // namespace

void installGetPump(site::HttpClient &client)
{
    // One pump for the program, as there is one event loop.
    static ProgramPump pump;
    client.setWaitPump(&pump);
}

bool insideGetWait() { return pumping; }
