#include "windowclose.h"

// Xlib's macros (None, Bool, Status, ...) collide with Qt's names: this file includes no other Qt header.
#include <X11/Xlib.h>

namespace velmo::test {

bool sendWindowClose(const QByteArray& display, unsigned long window)
{
    Display* connection = XOpenDisplay(display.constData());
    if (!connection)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(connection, window, False, NoEventMask, &event);
    XSync(connection, False);
    XCloseDisplay(connection);
    return sent != 0;
}

} // namespace velmo::test
