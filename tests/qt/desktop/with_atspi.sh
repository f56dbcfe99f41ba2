#!/bin/sh
# Runs the given program in an X server of its own and a session bus of its own whose
# accessibility bus is started, as on a desktop with a screen reader.
exec xvfb-run -a dbus-run-session -- sh -c '
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null || exit 1
  exec "$@"' sh "$@"
