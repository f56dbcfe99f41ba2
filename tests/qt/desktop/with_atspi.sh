#!/bin/sh
# Runs the given program in an X server of its own and a session bus of its own whose
# accessibility bus is started, as on a desktop with a screen reader. Exit status 77 when a
# tool of that session is missing (Xvfb, D-Bus or the accessibility bus of at-spi2-core).
for tool in xvfb-run dbus-run-session dbus-send; do
  command -v "$tool" >/dev/null 2>&1 || { echo "missing: $tool" >&2; exit 77; }
done
exec xvfb-run -a dbus-run-session -- sh -c '
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null || { echo "no accessibility bus (at-spi2-core)" >&2; exit 77; }
  exec "$@"' sh "$@"
