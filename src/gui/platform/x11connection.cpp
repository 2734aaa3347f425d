/*
 * Returns the X connection Qt itself opened and goes on using, so callers share it and must not
 * close it.
 */
#include "platform/x11connection.h"

#if TOLVANE_HAVE_XCB
#include <QGuiApplication>

namespace platform {

xcb_connection_t *x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

} // namespace platform
#endif
