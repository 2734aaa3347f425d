#include "platform/escape_watch.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>
#include <qpa/qwindowsysteminterface_p.h>

#include <optional>

#if TOLVANE_HAVE_XCB
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#endif

namespace platform {

namespace {

using QtEvents = QWindowSystemInterfacePrivate;

bool isEscapePress(const QtEvents::WindowSystemEvent *event)
{
    if (event->type != QtEvents::Key)
        return false;
    const auto *key = static_cast<const QtEvents::KeyEvent *>(event);
    return key->keyType == QEvent::KeyPress && key->key == Qt::Key_Escape;
}

// Qt's queue of window-system events has no way to be walked: its events are taken out for a
// moment, in order, and put back in front of anything queued meanwhile (from another thread).
QList<QtEvents::WindowSystemEvent *> takeQueuedEvents()
{
    QList<QtEvents::WindowSystemEvent *> events;
    while (QtEvents::WindowSystemEvent *event = QtEvents::windowSystemEventQueue.takeFirstOrReturnNull())
        events.append(event);
    return events;
}

void putBack(const QList<QtEvents::WindowSystemEvent *> &events)
{
    for (auto it = events.crbegin(); it != events.crend(); ++it)
        QtEvents::windowSystemEventQueue.prepend(*it);
}

#if TOLVANE_HAVE_XCB
template<typename Reply> using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

constexpr xcb_keysym_t escapeKeysym = 0xff1b; // XK_Escape

// A connection of the program's own to the X server, on which the server sends a copy of every
// key press in the program's windows. Lives as long as the application object.
class X11KeyCopies : public QObject {
public:
    // The copies, when the program runs on X11 and the server can be reached; else nullptr.
    static X11KeyCopies *instance()
    {
        static QPointer<X11KeyCopies> copies;
        static bool tried = false;
        if (!tried && QGuiApplication::platformName() == QLatin1String("xcb")) {
            tried = true;
            xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(connection) == 0)
                copies = new X11KeyCopies(connection);
            else
                xcb_disconnect(connection);
        }
        return copies;
    }

    ~X11KeyCopies() override { xcb_disconnect(m_connection); }

    // Selects key presses on every window the program has now, and drops the copies so far.
    void begin()
    {
        if (!usable())
            return;
        drop();
        const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
        for (const QWindow *window : QGuiApplication::allWindows()) {
            // Only windows the server knows: winId() would make one.
            if (window->handle())
                xcb_change_window_attributes(m_connection, xcb_window_t(window->winId()), XCB_CW_EVENT_MASK, &mask);
        }
        xcb_flush(m_connection);
    }

    // Whether an Esc press came since begin(); its original is kept from the windows.
    bool escapePressed()
    {
        if (!usable())
            return false;
        bool found = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            if (!found && (event->response_type & 0x7f) == XCB_KEY_PRESS) {
                const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
                if (m_escapeKeys.contains(press->detail)) {
                    found = true;
                    m_taken = press->time;
                }
            }
            std::free(event);
        }
        return found;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
            return false;
        const auto *key = static_cast<const QKeyEvent *>(event);
        // The X server stamps the press and its copy with the same time.
        if (m_taken && key->key() == Qt::Key_Escape && key->timestamp() == *m_taken) {
            if (type == QEvent::KeyPress)
                m_taken.reset();
            return true;
        }
        // A key the windows receive is not pressed during a GET: its copy is of no use, and
        // copies must not pile up on the connection between GETs.
        if (type == QEvent::KeyPress)
            drop();
        return false;
    }

private:
    explicit X11KeyCopies(xcb_connection_t *connection)
        : QObject(QCoreApplication::instance()), m_connection(connection)
    {
        findEscapeKeys();
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool usable() const { return xcb_connection_has_error(m_connection) == 0 && !m_escapeKeys.isEmpty(); }

    void drop()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

    // The key codes that give Esc in the keyboard's mapping.
    void findEscapeKeys()
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(
            xcb_get_keyboard_mapping_reply(
                m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)), nullptr),
            &std::free);
        if (!mapping || mapping->keysyms_per_keycode == 0)
            return;
        const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
        for (int i = 0; i < length; ++i) {
            const auto code = xcb_keycode_t(setup->min_keycode + i / mapping->keysyms_per_keycode);
            if (keysyms[i] == escapeKeysym && !m_escapeKeys.contains(code))
                m_escapeKeys.append(code);
        }
    }

    xcb_connection_t *m_connection;
    QList<xcb_keycode_t> m_escapeKeys;
    std::optional<quint64> m_taken; // time of the Esc press that ended a GET
};
#endif

} // namespace

EscapeWatch::EscapeWatch() = default;
EscapeWatch::~EscapeWatch() = default;

void EscapeWatch::begin()
{
    m_heldAtBegin.clear();
    const QList<QtEvents::WindowSystemEvent *> events = takeQueuedEvents();
    for (const QtEvents::WindowSystemEvent *event : events) {
        if (isEscapePress(event))
            m_heldAtBegin.append(event);
    }
    putBack(events);
#if TOLVANE_HAVE_XCB
    if (X11KeyCopies *copies = X11KeyCopies::instance())
        copies->begin();
#endif
}

bool EscapeWatch::pressed()
{
    if (takeFromQtQueue())
        return true;
#if TOLVANE_HAVE_XCB
    if (X11KeyCopies *copies = X11KeyCopies::instance())
        return copies->escapePressed();
#endif
    return false;
}

bool EscapeWatch::takeFromQtQueue()
{
    QList<QtEvents::WindowSystemEvent *> events = takeQueuedEvents();
    bool found = false;
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (isEscapePress(events[i]) && !m_heldAtBegin.contains(events[i])) {
            delete events.takeAt(i);
            found = true;
            break;
        }
    }
    putBack(events);
    return found;
}

} // namespace platform
