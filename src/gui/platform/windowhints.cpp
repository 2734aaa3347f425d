#include "platform/windowhints.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>

#if TOLVANE_HAVE_XCB
#include "platform/x11connection.h"
#endif

namespace platform {

namespace {

#if TOLVANE_HAVE_XCB
// The Motif hints: flags, functions, decorations, input mode, status.
constexpr uint32_t mwmHintsFunctions = 0x1;
constexpr uint32_t mwmFunctionResize = 0x2;
constexpr uint32_t mwmFunctionMaximize = 0x10;
constexpr uint32_t mwmDecorationResizeHandles = 0x4;
constexpr uint32_t mwmDecorationMaximize = 0x40;

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Takes resizing and maximising out of the hints Qt wrote for the window.
void offerNoResizing(xcb_connection_t *connection, xcb_window_t window)
{
    const xcb_atom_t hintsAtom = atom(connection, "_MOTIF_WM_HINTS");
    if (hintsAtom == XCB_ATOM_NONE)
        return;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, false, window, hintsAtom, hintsAtom, 0, 5),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 5 * 4)
        return;
    uint32_t hints[5];
    std::memcpy(hints, xcb_get_property_value(reply.get()), sizeof hints);
    if (!(hints[0] & mwmHintsFunctions))
        return; // all functions: Qt was asked for no particular buttons
    hints[1] &= ~(mwmFunctionResize | mwmFunctionMaximize);
    hints[2] &= ~(mwmDecorationResizeHandles | mwmDecorationMaximize);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, hintsAtom, hintsAtom, 32, 5, hints);
}
#endif

class WindowHints : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The Show event comes after Qt has made the native window and written its hints, and
        // before the window is mapped, when the window manager reads them.
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        const auto *widget = static_cast<QWidget *>(watched);
        const Qt::WindowFlags flags = widget->windowFlags();
        if (!widget->isWindow() || !(flags & Qt::CustomizeWindowHint) || (flags & Qt::WindowMaximizeButtonHint)
            || widget->minimumSize() != widget->maximumSize())
            return false;
#if TOLVANE_HAVE_XCB
        if (xcb_connection_t *connection = x11Connection())
            offerNoResizing(connection, xcb_window_t(widget->winId()));
#endif
        return false;
    }
};

} // namespace

void installWindowHints()
{
    auto *app = QCoreApplication::instance();
    app->installEventFilter(new WindowHints(app));
}

} // namespace platform
