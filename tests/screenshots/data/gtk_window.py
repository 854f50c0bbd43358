#!/usr/bin/env python3
# A GTK 3 window for the real-desktop capture tests: "text" shows a label and an entry,
# "password" adds a password entry, "selection" selects the whole entry (white on blue),
# "longline" shows a text view with one unwrapped line wider than the window, "ticking" adds a
# counter that changes every second to "text", "drawn" paints words on a drawing area (no
# accessible text). Prints "ready" once the window is shown; runs until killed. An argument
# "activate" makes the window the display's active one (there is no window manager to do it);
# an argument "size=WxH" sets the window's size (640x240 otherwise); an argument "label=TEXT"
# gives the label of the text modes that text.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

mode, title = sys.argv[1], sys.argv[2]
window = Gtk.Window(title=title)
size = next((a[5:] for a in sys.argv[3:] if a.startswith("size=")), "640x240")
window.set_default_size(*(int(v) for v in size.split("x")))
window.move(0, 0)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8)
window.add(box)
if mode in ("text", "password", "selection", "ticking"):
    label = next((a[6:] for a in sys.argv[3:] if a.startswith("label=")), "Harbour inspection schedule")
    box.pack_start(Gtk.Label(label=label), False, False, 0)
    entry = Gtk.Entry()
    entry.set_text("Ferry departs at noon")
    box.pack_start(entry, False, False, 0)
if mode == "ticking":
    counter = Gtk.Label(label="Tick 0")
    box.pack_start(counter, False, False, 0)

    def tick():
        counter.set_text("Tick %d" % (int(counter.get_text().split()[1]) + 1))
        return True

    GLib.timeout_add(1000, tick)
if mode == "selection":
    entry.grab_focus()
    entry.select_region(0, -1)
if mode == "longline":
    view = Gtk.TextView()
    view.set_wrap_mode(Gtk.WrapMode.NONE)
    view.get_buffer().set_text(
        "Tide tables\nThe harbour master posts the tide tables for the whole coast every Monday "
        "morning before the ferries leave for the northern islands and the fishing fleet returns")
    box.pack_start(view, True, True, 0)
if mode == "password":
    secret = Gtk.Entry()
    secret.set_visibility(False)
    secret.set_text("hunter2")
    box.pack_start(secret, False, False, 0)
if mode == "drawn":
    area = Gtk.DrawingArea()

    def draw(_widget, cr):
        global drawn
        drawn = True
        cr.set_source_rgb(1, 1, 1)
        cr.paint()
        cr.set_source_rgb(0, 0, 0)
        cr.select_font_face("sans-serif")
        cr.set_font_size(28)
        cr.move_to(20, 60)
        cr.show_text("Quarterly revenue grew strongly")
        cr.move_to(20, 110)
        cr.show_text("Lighthouse keepers meet on Friday")
        return False

    area.connect("draw", draw)
    box.pack_start(area, True, True, 0)


drawn = mode != "drawn"


def make_active():
    import ctypes

    gi.require_version("GdkX11", "3.0")
    from gi.repository import GdkX11  # noqa: F401 (gives the window its X id)

    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    xid = ctypes.c_ulong(window.get_window().get_xid())
    atom = x11.XInternAtom(display, b"_NET_ACTIVE_WINDOW", 0)
    x11.XChangeProperty(display, x11.XDefaultRootWindow(display), atom, 33, 32, 0, ctypes.byref(xid), 1)  # XA_WINDOW
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)


def ready():
    if not drawn:
        return True  # not painted yet: ask again
    if "activate" in sys.argv[3:]:
        make_active()
    print("ready", flush=True)
    return False


window.connect("destroy", Gtk.main_quit)
window.show_all()
GLib.timeout_add(300, ready)
Gtk.main()
