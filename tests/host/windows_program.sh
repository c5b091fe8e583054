#!/usr/bin/env bash
# The Windows program that scripts/windows cross-builds, installed by its NSIS installer into a
# Wine prefix set to Windows 10 whose user has an Arabic name with a space, started on Xvfb and
# used: the data folder under that user's roaming AppData, the instance lock (no restore under
# the open window; a killed window's lock taken over), a backup, its check and a restore from
# the console with Arabic paths, and an uninstall that leaves the archive. The window is
# photographed into the work folder (window-*.png) to be looked at.
#   windows_program.sh <folder holding the installer> <work folder> <company name> <product name>
# Exits 77 (reported as skipped) when there is no cross-built installer.
set -euo pipefail
packages="$1"
work="$2"
company="$3"
product="$4"

installer=("$packages"/mizfar-*.exe)
if [ ! -f "${installer[0]}" ]; then
    echo "SKIP: no cross-built installer in $packages (run scripts/windows)"
    exit 77
fi

wine=/usr/lib/wine/wine64
server="${wine%/*}/wineserver"
export WINEPREFIX="$work/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine names the Windows user after $USER: an Arabic name with a space, as an office's PC has.
export USER="موظف الأرشيف"
export LANG=C.UTF-8
"$server" -k 2> /dev/null || true
"$server" -w 2> /dev/null || true
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Xvfb picks a display no one else uses and writes its number.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
display=":$(cat "$work/display")"
export DISPLAY="$display"
trap '"$server" -k 2> /dev/null || true; "$server" -w 2> /dev/null || true; kill "$xvfb" 2> /dev/null || true' EXIT

# Waits for a file to appear, for at most two minutes (Wine's first start of Qt is slow).
wait_for() {
    local i
    for i in $(seq 1200); do
        [ -e "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

shot() {
    import -display "$display" -window root "$work/window-$1.png" || fail "no picture of $1"
}

"$wine" wineboot -i > /dev/null 2>&1 || fail "the Wine prefix could not be made"
"$wine" winecfg -v win10 > /dev/null 2>&1 || fail "the prefix could not be set to Windows 10"
"$server" -w
[ "$("$wine" winecfg -v 2> /dev/null | tr -d '\r')" = win10 ] || fail "the prefix is not Windows 10"

drive="$WINEPREFIX/drive_c"
folder="$drive/Program Files/$product"
home="$drive/users/$USER"
data="$home/AppData/Roaming/$company/$product/employee_archive_system"
program="C:\\Program Files\\$product\\mizfar.exe"
[ -d "$home" ] || fail "Wine made no profile for the user $USER"

"$wine" "${installer[0]}" /S || fail "the installer failed"
"$server" -w
[ -f "$folder/mizfar.exe" ] || fail "mizfar.exe is not in $folder"
[ -f "$folder/mizfar_app.dll" ] || fail "mizfar_app.dll is not beside the program"
[ -f "$folder/platforms/qwindows.dll" ] || fail "Qt's Windows platform plug-in is not installed"
[ -f "$folder/sqldrivers/qsqlite.dll" ] || fail "Qt's SQLite driver is not installed"

# The window: its first start makes the archive in the roaming AppData, not beside the program.
"$wine" "$program" > "$work/window-1.log" 2>&1 &
window=$!
wait_for "$data/archive.db" || { cat "$work/window-1.log" >&2; fail "no archive made in $data"; }
wait_for "$data/mizfar.lock" || fail "the window took no lock on $data"
[ ! -e "$folder/employee_archive_system" ] || fail "the archive was made under Program Files"
# Wine names a program's X windows' class after its executable.
shown() { timeout 120 xdotool search --sync --onlyvisible --class mizfar.exe > /dev/null; }
shown || fail "the window never showed"
shot login

# A restore would replace the archive under the open window: refused while it runs.
backups='C:\users\'"$USER"'\Documents\نسخ احتياطية'
mkdir -p "$home/Documents/نسخ احتياطية"
"$wine" cmd /c "\"$program\" --backup \"$backups\" > C:\\backup.txt" ||
    fail "no backup beside the open window"
zip="$(tr -d '\r' < "$drive/backup.txt" | tail -n 1)"
[ -n "$zip" ] || fail "--backup printed no file"
[ -f "$("$wine" winepath -u "$zip" 2> /dev/null)" ] || fail "--backup printed '$zip', which is no file"
"$wine" cmd /c "\"$program\" --verify-backup \"$zip\" > C:\\verify.txt" || fail "the backup did not verify"
if "$wine" cmd /c "\"$program\" --restore \"$zip\" --yes > C:\\refused.txt 2>&1"; then
    fail "a restore ran under the open window"
fi

# Killed as a power cut would end it: the operating system frees the lock, the next one takes it.
kill -KILL "$window" 2> /dev/null || true
"$server" -k
"$server" -w
"$wine" cmd /c "\"$program\" --restore \"$zip\" --yes > C:\\restore.txt 2>&1" ||
    { tr -d '\r' < "$drive/restore.txt" >&2; fail "the restore did not take over a killed window's lock"; }
"$wine" "$program" > "$work/window-2.log" 2>&1 &
window=$!
shown || fail "the window did not start again after the restore"
shot restored
"$server" -k
"$server" -w

"$wine" "C:\\Program Files\\$product\\Uninstall.exe" /S || fail "the uninstaller failed"
"$server" -w
[ ! -e "$folder/mizfar.exe" ] || fail "the uninstaller left the program"
[ -f "$data/archive.db" ] || fail "the uninstaller took the archive with it"
echo "windows program: ok (pictures in $work)"
