#!/usr/bin/env bash
# Installs the built program into a staging folder, as a package would, and uses what was
# installed: its command-line options, and its window until it is ended the way a desktop
# session ends a program. Then the same with the archive that cpack makes, once unpacked.
#   installed_program.sh <build folder> <work folder> <company name> <product name>
set -euo pipefail
build="$1"
work="$2"
company="$3"
product="$4"
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Each program gets a home of its own, so nothing touches a real archive. The window is
# started with the same `env` line written out, not through this function, so that `$!` is the
# program's own process and the signals reach it, not a shell around it.
in_home() {
    local home="$1"
    shift
    env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" QT_QPA_PLATFORM=offscreen "$@"
}

# Whether a process holds the operating system's lock on the file (the file itself stays: its
# text is information only).
held() {
    ! flock --nonblock "$1" true 2> /dev/null
}

# Waits for a file to appear, for at most a minute.
wait_for() {
    local i
    for i in $(seq 600); do
        [ -e "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

check_tree() { # <installed prefix>
    local prefix="$1" f
    for f in bin/mizfar share/applications/mizfar.desktop \
        share/icons/hicolor/256x256/apps/mizfar.png; do
        [ -f "$prefix/$f" ] || fail "$f is not installed under $prefix"
    done
    [ -x "$prefix/bin/mizfar" ] || fail "$prefix/bin/mizfar cannot be run"
    grep -qx 'Exec=mizfar' "$prefix/share/applications/mizfar.desktop" ||
        fail "the menu entry does not start mizfar"
}

check_program() { # <program> <name of this check>
    local program="$1" home="$work/home-$2"
    local data="$home/.local/share/$company/$product/employee_archive_system"
    mkdir -p "$home"

    in_home "$home" "$program" --help > "$work/help.txt" || fail "$2: --help did not exit 0"
    grep -q -- '--backup' "$work/help.txt" || fail "$2: --help does not name --backup"

    # Ended by the signal a logout sends as soon as it holds the data folder, while it starts
    # (in a home of its own, so what it leaves cannot be taken for the next start's doing).
    local early="$work/home-$2-early"
    local earlyData="$early/.local/share/$company/$product/employee_archive_system"
    mkdir -p "$early"
    env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$early" QT_QPA_PLATFORM=offscreen \
        "$program" > "$work/early-$2.log" 2>&1 &
    local pid=$!
    wait_for "$earlyData/mizfar.lock" || { kill -KILL "$pid"; fail "$2: the window took no lock"; }
    kill -TERM "$pid"
    local status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || { cat "$work/early-$2.log" >&2; fail "$2: ended early with $status"; }
    ! held "$earlyData/mizfar.lock" || fail "$2: the lock was left held by an early end"

    # The window, started and then ended by the signal a logout sends.
    env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" QT_QPA_PLATFORM=offscreen \
        "$program" > "$work/window-$2.log" 2>&1 &
    pid=$!
    if ! wait_for "$data/search_index.db"; then
        kill -KILL "$pid" 2> /dev/null || true
        cat "$work/window-$2.log" >&2
        fail "$2: the window's program never opened its database"
    fi
    held "$data/mizfar.lock" || fail "$2: the running window holds no lock on its data"
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || { cat "$work/window-$2.log" >&2; fail "$2: the window ended with $status"; }
    ! held "$data/mizfar.lock" || fail "$2: the lock was left held"
    [ "$(sqlite3 "$data/search_index.db" "SELECT value FROM state WHERE key = 'clean'")" = 1 ] ||
        fail "$2: the search index was not closed cleanly"
    [ "$(sqlite3 "$data/archive.db" "SELECT username FROM users")" = admin ] ||
        fail "$2: the new database has no administrator"

    # A nightly backup is taken beside the open window; a restore is not made under it.
    env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" QT_QPA_PLATFORM=offscreen \
        "$program" > "$work/window-$2-nightly.log" 2>&1 &
    pid=$!
    for _ in $(seq 600); do held "$data/mizfar.lock" && break; sleep 0.1; done
    held "$data/mizfar.lock" || { kill -KILL "$pid"; fail "$2: the window took no lock again"; }
    mkdir -p "$home/nightly"
    local nightly
    nightly="$(in_home "$home" "$program" --backup "$home/nightly")" ||
        fail "$2: no backup beside the open window"
    in_home "$home" "$program" --verify-backup "$nightly" > /dev/null ||
        fail "$2: the backup taken beside the window did not verify"
    if in_home "$home" "$program" --restore "$nightly" --yes 2> "$work/refused.txt"; then
        fail "$2: a restore ran while the window was open"
    fi
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || { cat "$work/window-$2-nightly.log" >&2; fail "$2: ended with $status"; }

    # A backup of what the window made, then its check.
    mkdir -p "$home/backups"
    local zip
    zip="$(in_home "$home" "$program" --backup "$home/backups")" || fail "$2: --backup failed"
    [ -f "$zip" ] || fail "$2: --backup printed '$zip', which is no file"
    in_home "$home" "$program" --verify-backup "$zip" > /dev/null ||
        fail "$2: its own backup did not verify"
    echo "$2: ok"
}

stage="$work/stage"
cmake --install "$build" --prefix "$stage" --strip > /dev/null
check_tree "$stage"
check_program "$stage/bin/mizfar" installed

cpack -G TGZ --config "$build/CPackConfig.cmake" -B "$work/package" > /dev/null
archive=("$work"/package/mizfar-*-Linux.tar.gz)
[ -f "${archive[0]}" ] || fail "cpack made no archive"
mkdir -p "$work/unpacked"
tar -xzf "${archive[0]}" -C "$work/unpacked"
unpacked=("$work"/unpacked/mizfar-*-Linux)
check_tree "${unpacked[0]}"
check_program "${unpacked[0]}/bin/mizfar" unpacked
