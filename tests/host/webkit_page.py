#!/usr/bin/python3
"""A page in WebKitGTK, the counter window's engine, driven from another
process: opens URL in a web view (with the counter's web extension from
EXT_DIR handed BASE as the window hands it its gateway address, or without
an extension when EXT_DIR is "-"), then reads one JSON line per request on
standard input, {"js": BODY}, runs BODY as the body of an async function in
the page and answers one JSON line, {"value": …} or {"error": …}. The first
line it writes is {"loaded": URL} once the page has loaded.

    webkit_page.py URL EXT_DIR BASE        (under an X display)

Run with the system's python3, which has the GObject bindings."""
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402


def answer(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def main():
    url, extensions, base = sys.argv[1:4]
    context = WebKit2.WebContext.get_default()

    def initialize(ctx):
        if extensions != "-":
            ctx.set_web_extensions_directory(extensions)
            ctx.set_web_extensions_initialization_user_data(GLib.Variant("s", base))

    context.connect("initialize-web-extensions", initialize)
    window = Gtk.Window()
    view = WebKit2.WebView()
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
