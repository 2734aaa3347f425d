#!/usr/bin/env python3
"""Small X11 chores for the end-to-end run, done through libX11 directly so that no more tools
are needed: a screenshot of the whole screen as PNG, the colour of one pixel of a window (as
rrggbb), closing a window the way a window manager asks a program to (WM_DELETE_WINDOW),
which xdotool cannot do without one, and the window manager's ping (_NET_WM_PING): exits 0 when
the program answers within SECONDS, 1 when it does not.

    x11.py shot FILE.png
    x11.py pixel WINDOW_ID X Y
    x11.py close WINDOW_ID
    x11.py ping WINDOW_ID SECONDS
"""
import ctypes
import ctypes.util
import select
import struct
import time
import sys
import zlib

xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XInternAtom.restype = ctypes.c_ulong
xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
xlib.XFlush.argtypes = [ctypes.c_void_p]
xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    # Only the leading fields that are read here.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


xlib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
xlib.XGetImage.restype = ctypes.POINTER(XImage)
xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                           ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                            ctypes.POINTER(XEvent)]

xlib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
xlib.XPending.argtypes = [ctypes.c_void_p]
xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
xlib.XConnectionNumber.argtypes = [ctypes.c_void_p]

Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFF
CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY_MASK = 1 << 17  # the mask the answer is sent with, beside the redirect


def open_display():
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("x11.py: cannot open the display")
    return display


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def shot(path):
    display = open_display()
    root = xlib.XDefaultRootWindow(display)
    attributes = XWindowAttributes()
    xlib.XGetWindowAttributes(display, root, ctypes.byref(attributes))
    width, height = attributes.width, attributes.height
    image = xlib.XGetImage(display, root, 0, 0, width, height, ALL_PLANES, Z_PIXMAP).contents
    if image.bits_per_pixel != 32:
        sys.exit("x11.py: only 32-bit screens are supported")
    stride = image.bytes_per_line
    data = ctypes.string_at(image.data, stride * height)
    rows = []
    for y in range(height):
        line = data[y * stride:y * stride + width * 4]
        rgb = bytearray(width * 3)
        # Pixels are B, G, R, unused in memory on a little-endian server.
        rgb[0::3] = line[2::4]
        rgb[1::3] = line[1::4]
        rgb[2::3] = line[0::4]
        rows.append(bytes(rgb))
    with open(path, "wb") as out:
        out.write(png(width, height, rows))
    xlib.XCloseDisplay(display)


def pixel(window, x, y):
    display = open_display()
    image = xlib.XGetImage(display, window, x, y, 1, 1, ALL_PLANES, Z_PIXMAP)
    if not image:
        sys.exit("x11.py: cannot read the window's pixels")
    if image.contents.bits_per_pixel != 32:
        sys.exit("x11.py: only 32-bit screens are supported")
    blue, green, red = ctypes.string_at(image.contents.data, 3)
    print(f"{red:02x}{green:02x}{blue:02x}")
    xlib.XCloseDisplay(display)


def close(window):
    display = open_display()
    event = XEvent()
    event.xclient.type = CLIENT_MESSAGE
    event.xclient.window = window
    event.xclient.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    xlib.XFlush(display)
    xlib.XCloseDisplay(display)


def ping(window, seconds):
    """Pings as a window manager does; the program answers by sending the message back to the
    root window, which this client watches."""
    display = open_display()
    root = xlib.XDefaultRootWindow(display)
    xlib.XSelectInput(display, root, STRUCTURE_NOTIFY_MASK)
    protocols = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
    net_wm_ping = xlib.XInternAtom(display, b"_NET_WM_PING", 0)
    stamp = int(time.time() * 1000) & 0x7FFFFFFF
    event = XEvent()
    event.xclient.type = CLIENT_MESSAGE
    event.xclient.window = window
    event.xclient.message_type = protocols
    event.xclient.format = 32
    event.xclient.data[0] = net_wm_ping
    event.xclient.data[1] = stamp
    event.xclient.data[2] = window
    xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    xlib.XFlush(display)
    deadline = time.monotonic() + seconds
    answered = False
    while not answered and time.monotonic() < deadline:
        if not xlib.XPending(display):
            select.select([xlib.XConnectionNumber(display)], [], [], max(deadline - time.monotonic(), 0))
            continue
        reply = XEvent()
        xlib.XNextEvent(display, ctypes.byref(reply))
        message = reply.xclient
        answered = (message.type == CLIENT_MESSAGE and message.message_type == protocols
                    and message.data[0] == net_wm_ping and message.data[1] == stamp
                    and message.data[2] == window)
    xlib.XCloseDisplay(display)
    return answered


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "shot":
        shot(sys.argv[2])
    elif len(sys.argv) == 5 and sys.argv[1] == "pixel":
        pixel(int(sys.argv[2], 0), int(sys.argv[3]), int(sys.argv[4]))
    elif len(sys.argv) == 3 and sys.argv[1] == "close":
        close(int(sys.argv[2], 0))
    elif len(sys.argv) == 4 and sys.argv[1] == "ping":
        sys.exit(0 if ping(int(sys.argv[2], 0), float(sys.argv[3])) else 1)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
