#include "platform/activation.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <memory>

#if TOLVANE_HAVE_XCB
#include "platform/x11connection.h"
#endif

namespace platform {

namespace {

#if TOLVANE_HAVE_XCB
template<typename Reply> using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

bool isProgramWindow(xcb_window_t window)
{
    for (const QWindow *own : QGuiApplication::allWindows()) {
        if (own->handle() && own->winId() == window)
            return true;
    }
    return false;
}

// Whether another program's window holds the focus. The focus may sit on a window inside one of
// ours (a native child), so the search walks up to the root. No focus, or the root's (as for a
// moment after a focused dialog closes), is nobody else's.
bool x11FocusIsElsewhere(xcb_connection_t *connection)
{
    XcbReply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr), &std::free);
    if (!focus)
        return false; // no answer: Qt's own state stands
    xcb_window_t window = focus->focus;
    for (int depth = 0; depth < 32; ++depth) {
        if (window == XCB_WINDOW_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT)
            return false;
        if (isProgramWindow(window))
            return false;
        XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
        if (!tree || window == tree->root)
            return false;
        if (tree->parent == tree->root)
            return true;
        window = tree->parent;
    }
    return false;
}
#endif

class WindowActivation : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        // Menus and tool tips are no windows of their own to activate.
        const Qt::WindowType kind = widget->windowType();
        if (kind != Qt::Window && kind != Qt::Dialog)
            return false;
        const bool firstWindow = type == QEvent::Show && !m_windowShown;
        if (type == QEvent::Show)
            m_windowShown = true;
        if (!firstWindow && !programIsActive())
            return false;
        if (type == QEvent::Show && !widget->testAttribute(Qt::WA_ShowWithoutActivating)) {
            activate(widget);
        } else if (type == QEvent::Hide && kind == Qt::Dialog && widget->parentWidget()) {
            QWidget *owner = widget->parentWidget()->window();
            if (owner->isVisible())
                activate(owner);
        }
        return false;
    }

private:
    static void activate(QWidget *window)
    {
        window->raise();
        window->activateWindow();
    }

    bool m_windowShown = false;
};

} // namespace

void installWindowActivation()
{
    auto *app = QCoreApplication::instance();
    app->installEventFilter(new WindowActivation(app));
}

bool programIsActive()
{
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        return false;
#if TOLVANE_HAVE_XCB
    if (xcb_connection_t *connection = x11Connection())
        return !x11FocusIsElsewhere(connection);
#endif
    return true;
}

} // namespace platform
