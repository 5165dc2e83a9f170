#!/usr/bin/python3
"""The program started through the dynamic loader, as bundles that carry their
own libraries start it ("ld.so --library-path DIR halvora ARGS"): the main
window shows, and a program named as its argument is never run, neither while
the window shows nor after it is gone. Help (F1) opens the help page beside the
program's file in the desktop's browser however the program was started:
through the loader, through the loader by a symbolic link, or by the link.

usage: loaderstart_gltest.py HALVORA   (under an X server: xvfb-run)
"""
import ctypes
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time


def loader_of(program):
    """The dynamic loader the program names (its PT_INTERP)."""
    with open(program, "rb") as f:
        header = f.read(64)
        if header[:4] != b"\x7fELF" or header[4] != 2:
            return None
        phoff, = struct.unpack_from("<Q", header, 32)
        phentsize, phnum = struct.unpack_from("<HH", header, 54)
        for i in range(phnum):
            f.seek(phoff + i * phentsize)
            p_type, _, p_offset, _, _, p_filesz = struct.unpack("<IIQQQQ", f.read(40))
            if p_type == 3:
                f.seek(p_offset)
                return f.read(p_filesz).split(b"\0")[0].decode()
    return None


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XKeyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong), ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("x_root", ctypes.c_int), ("y_root", ctypes.c_int), ("state", ctypes.c_uint),
                ("keycode", ctypes.c_uint), ("same_screen", ctypes.c_int),
                ("pad", ctypes.c_long * 24)]  # the size of an XEvent


IS_VIEWABLE = 2
KEY_PRESS, KEY_RELEASE = 2, 3
KEY_PRESS_MASK, KEY_RELEASE_MASK = 1, 2
REVERT_TO_PARENT = 2
XK_F1 = 0xFFBE


class Display:
    """The X server's top-level windows, through Xlib (no X tools needed)."""

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                      ctypes.POINTER(ctypes.c_ulong),
                                      ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                      ctypes.POINTER(ctypes.c_uint)]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                                ctypes.POINTER(XWindowAttributes)]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
            ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        self.x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                      ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        # A window may go between listing and reading it (a message box
        # closed): Xlib's default handler would end the test there.
        self.on_error = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.x.XSetErrorHandler(self.on_error)
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            sys.exit("no X display (run under xvfb-run)")
        self.root = self.x.XDefaultRootWindow(self.display)
        self.wm_name = self.x.XInternAtom(self.display, b"WM_NAME", 0)

    def name(self, window):
        kind, fmt, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        if self.x.XGetWindowProperty(self.display, window, self.wm_name, 0, 1024, 0, 0, ctypes.byref(kind),
                                     ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                     ctypes.byref(data)) != 0 or not data:
            return b""
        text = ctypes.string_at(data, count.value if fmt.value == 8 else 0)
        self.x.XFree(data)
        return text

    def shown_names(self):
        """The names of the top-level windows on the screen."""
        return [name for _, name in self.shown_windows()]

    def press_key(self, window, keysym):
        """Gives the window the keyboard and presses and releases the key."""
        self.x.XSetInputFocus(self.display, window, REVERT_TO_PARENT, 0)
        self.x.XSync(self.display, 0)
        time.sleep(0.5)
        for kind, mask in ((KEY_PRESS, KEY_PRESS_MASK), (KEY_RELEASE, KEY_RELEASE_MASK)):
            event = XKeyEvent(type=kind, display=self.display, window=window, root=self.root,
                              same_screen=1, keycode=self.x.XKeysymToKeycode(self.display, keysym))
            self.x.XSendEvent(self.display, window, 1, mask, ctypes.byref(event))
        self.x.XSync(self.display, 0)

    def shown_windows(self):
        """The top-level windows on the screen with their names."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(count)):
            return []
        windows = [children[i] for i in range(count.value)]
        if children:
            self.x.XFree(children)
        names = []
        for window in windows:
            attributes = XWindowAttributes()
            if self.x.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)) \
                    and attributes.map_state == IS_VIEWABLE:
                names.append((window, self.name(window)))
        return names


def main_window(display, process, seconds):
    """The program's main window once it shows; None when it does not."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and process.poll() is None:
        for window, name in display.shown_windows():
            if b"Halvora" in name:
                return window
        time.sleep(0.1)
    return None


def help_opens_beside_the_program(halvora, loader, display, top, env):
    """F1 in each start: the browser is called with the page beside the file."""
    failures = []
    tools = os.path.join(top, "bin")
    os.mkdir(tools)
    opened = os.path.join(top, "opened")
    browser = os.path.join(tools, "xdg-open")
    with open(browser, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" > '%s'\n" % opened)
    os.chmod(browser, 0o755)
    link = os.path.join(top, "link", "halvora")
    os.mkdir(os.path.dirname(link))
    os.symlink(halvora, link)
    page = "file://" + os.path.join(os.path.dirname(os.path.realpath(halvora)), "help", "index.html")
    env = dict(env, PATH=tools + os.pathsep + env.get("PATH", ""))
    for name, command in (("through the loader", [loader, halvora]),
                          ("through the loader by a link", [loader, "--library-path", top, link]),
                          ("by a link", [link])):
        if os.path.exists(opened):
            os.remove(opened)
        process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        window = main_window(display, process, 60)
        shown = ""
        # F1 again while nothing opened (a busy machine may lose the first
        # key to a window not yet active).
        deadline = time.monotonic() + 40
        while window and time.monotonic() < deadline and not shown:
            display.press_key(window, XK_F1)
            pressed = time.monotonic()
            while time.monotonic() < min(pressed + 8, deadline) and not shown:
                time.sleep(0.2)
                if os.path.exists(opened):
                    with open(opened) as f:
                        shown = f.read().strip()
        process.terminate()
        output = process.communicate(timeout=30)[0].decode(errors="replace")
        if not window:
            failures.append("help %s: no main window (exit %s): %s" % (name, process.returncode, output.strip()))
        elif shown != page:
            failures.append("help %s: the browser was given %r, not %r" % (name, shown, page))
        print("help %s: %s" % (name, shown or "no page opened"))
    return failures


def main():
    halvora = os.path.abspath(sys.argv[1])
    loader = loader_of(halvora)
    if not loader or not os.path.exists(loader):
        print("skipped: %s names no dynamic loader" % halvora)
        return 0
    writer = shutil.which("touch")
    display = Display()
    failures = []
    with tempfile.TemporaryDirectory() as top:
        marker = os.path.join(top, "written")
        libraries = os.path.join(top, "lib")
        os.mkdir(libraries)
        env = dict(os.environ, HOME=top, XDG_CONFIG_HOME=os.path.join(top, "config"),
                   XDG_STATE_HOME=os.path.join(top, "state"), QT_QPA_PLATFORM="xcb", LIBGL_ALWAYS_SOFTWARE="1")
        env.pop("HALVORA_NO_RESTART", None)
        for name, arguments in (("a program as the argument", [writer, marker]), ("no argument", [])):
            command = [loader, "--library-path", libraries, halvora] + arguments
            process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            shown = False
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and process.poll() is None:
                if any(b"Halvora" in n for n in display.shown_names()):
                    shown = True
                    break
                time.sleep(0.1)
            if shown:
                time.sleep(0.5)
                shown = process.poll() is None
                if os.path.exists(marker):
                    failures.append("%s: the argument ran while the main window showed" % name)
            process.terminate()
            output = process.communicate(timeout=30)[0].decode(errors="replace")
            if not shown:
                failures.append("%s: no main window (exit %s): %s" % (name, process.returncode, output.strip()))
            if os.path.exists(marker):
                failures.append("%s: the argument ran (%s written)" % (name, marker))
                os.remove(marker)
            print("%s: %s" % (name, "window shown" if shown else "no window"))
        failures += help_opens_beside_the_program(halvora, loader, display, top, env)
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
