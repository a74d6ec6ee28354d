#!/bin/bash
# The bulk list commands on 50,000 rows in the real main window, twice:
# without the accessibility bridge (as the tests run), then with the bridge
# loaded for real (a private session bus and accessibility bus) and every
# cell of the list read through its accessible before each command, as a
# screen reader's "read all" leaves it.
#
#   bash bench/list_commands_a11y.sh BUILD_DIR [WORK_DIR] [--only TEXT]
#
# Needs xvfb-run, dbus-run-session and at-spi2-core (scripts/setup.sh).
set -eu
BUILD_DIR=${1:?BUILD_DIR}
WORK_DIR=${2:-/tmp/pm-listcmd-a11y}
shift $(($# >= 2 ? 2 : 1))
BENCH=$BUILD_DIR/bench/list_commands_bench
if [ ! -x "$BENCH" ]; then
  cmake -S "$(dirname "$0")/.." -B "$BUILD_DIR" -DPM_BENCH=ON >/dev/null
  cmake --build "$BUILD_DIR" -j2 --target list_commands_bench >/dev/null
fi
XVFB=(xvfb-run -a -s "-screen 0 1280x1024x24")

echo "== without the accessibility bridge"
NO_AT_BRIDGE=1 DBUS_SESSION_BUS_ADDRESS=disabled: GSETTINGS_BACKEND=memory \
  "${XVFB[@]}" "$BENCH" "$WORK_DIR" "$@"

echo "== with the bridge, every row read before each command"
# The accessibility bus is started at once on the private session bus, so
# GTK finds it and loads the bridge; it ends with the session.
env -u NO_AT_BRIDGE GSETTINGS_BACKEND=memory "${XVFB[@]}" dbus-run-session -- bash -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately & launcher=$!
  sleep 1
  "$@"; status=$?
  kill $launcher
  exit $status' bench "$BENCH" "$WORK_DIR" --read-all "$@" 2> >(grep -v "dbus-daemon\|SpiRegistry" >&2)
