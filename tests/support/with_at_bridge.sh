#!/usr/bin/env bash
# Runs a GTK test program with the accessibility bridge loaded for real, as
# a GNOME session runs every GTK program: a private session bus, the
# accessibility bus started on it (its launcher and the registry daemon),
# NO_AT_BRIDGE unset. The daemons end with the program and never hold its
# output open.
#
#   with_at_bridge.sh PROGRAM [ARGUMENTS...]
set -uo pipefail
launcher=/usr/libexec/at-spi-bus-launcher
if ! command -v dbus-run-session > /dev/null || [ ! -x "$launcher" ]; then
  echo "with_at_bridge: needs dbus-run-session and at-spi2-core (bash scripts/setup.sh)" >&2
  exit 1
fi
exec env -u NO_AT_BRIDGE -u DBUS_SESSION_BUS_ADDRESS PM_TEST_AT_BRIDGE=1 \
  dbus-run-session -- bash -c '
  launcher=$1
  shift
  "$launcher" --launch-immediately < /dev/null > /dev/null 2>&1 &
  pid=$!
  # The program finds the accessibility bus through the launcher: wait
  # until it owns its name (asking for the name would start another).
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2> /dev/null | grep -q "boolean true" && break
    sleep 0.1
  done
  "$@"
  status=$?
  kill "$pid" 2> /dev/null
  wait "$pid" 2> /dev/null
  exit $status' with_at_bridge "$launcher" "$@"
