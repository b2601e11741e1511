#!/usr/bin/python3
"""A page in WebKitGTK, the counter window's engine, driven from another
process: opens URL in a web view set up as the window's (counter_view: the
counter's web extension from EXT_DIR handed BASE, or none when EXT_DIR is
"-"), then reads one JSON line per request on
standard input, {"js": BODY}, runs BODY as the body of an async function in
the page and answers one JSON line, {"value": …} or {"error": …}. The first
line it writes is {"loaded": URL} once the page has loaded.

    counter_view.py URL EXT_DIR BASE        (under an X display)

Run with the system's python3, which has the GObject bindings."""
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402


def counter_view(extensions, base):
    """A web view set up as the counter window sets up its own (CTilloraDlg):
    the web extension from the folder `extensions` handed `base`, the
    gateway's address (no extension when `extensions` is "-"), and drawn
    without composited mode unless TILLORA_COMPOSITING=1. Create it before
    the first page loads: the extension joins the web process at its start."""
    def initialize(context):
        if extensions != "-":
            context.set_web_extensions_directory(extensions)
            context.set_web_extensions_initialization_user_data(GLib.Variant("s", base))

    WebKit2.WebContext.get_default().connect("initialize-web-extensions", initialize)
    view = WebKit2.WebView()
    if os.environ.get("TILLORA_COMPOSITING") != "1":
        view.get_settings().set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
    return view


def answer(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def main():
    url, extensions, base = sys.argv[1:4]
    window = Gtk.Window()
    view = counter_view(extensions, base)
    window.add(view)
    window.show_all()

    def finished(view_, result):
        try:
            value = view_.call_async_javascript_function_finish(result)
            answer({"value": json.loads(value.to_json(0) or "null")})
        except GLib.Error as error:
            answer({"error": error.message})

    def request(channel, _condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        body = json.loads(line)["js"]
        view.call_async_javascript_function(body, -1, None, None, None, None, finished)
        return True

    def loaded(view_, event):
        if event == WebKit2.LoadEvent.FINISHED:
            answer({"loaded": view_.get_uri()})

    view.connect("load-changed", loaded)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP,
                      request)
    view.load_uri(url)
    Gtk.main()


if __name__ == "__main__":
    main()
