#!/usr/bin/env bash
# Runs a test with a Secret Service of its own, as a Linux desktop session has one: a private
# D-Bus session bus with GNOME Keyring on it, its keyring in a home folder made for the run and
# removed after it. The program's credential store (QtKeychain) reaches it as it would a
# desktop's.
set -euo pipefail
home="$(mktemp -d /tmp/mizfar-keyring-XXXXXX)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# dbus-daemon says once that it could not raise its file limit; that is all it says.
exec dbus-run-session -- bash -c '
    printf %s mizfar-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"' _ "$@" 2> >(grep -v "Failed to set fd limit" >&2)
