#!/usr/bin/env bash
# Builds the Windows installer that cpack makes (NSIS) from this build's installed tree and
# runs it under Wine as an administrator's silent install would: the files land in one folder
# under Program Files, the Start menu gets the program's shortcut, Windows' list of programs
# gets its entry, and the uninstaller takes all of it away again. The payload is the Linux
# program here; on Windows the same script carries mizfar.exe with Qt beside it.
#   installer_under_wine.sh <build folder> <work folder> <product name>
set -euo pipefail
build="$1"
work="$2"
product="$3"
wine=/usr/lib/wine/wine64
# A Wine server still ending from an earlier run on this prefix would serve the new run from
# the folder deleted below ("could not load kernel32.dll"): it is stopped and waited for first.
WINEPREFIX="$work/wineprefix" "${wine%/*}/wineserver" -k 2> /dev/null || true
WINEPREFIX="$work/wineprefix" "${wine%/*}/wineserver" -w 2> /dev/null || true
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

command -v makensis > /dev/null || fail "makensis is missing: run scripts/deps"
cpack -G NSIS --config "$build/CPackConfig.cmake" -B "$work/package" > "$work/cpack.log" ||
    { cat "$work/cpack.log" >&2; fail "cpack made no installer"; }
installer=("$work"/package/mizfar-*.exe)
[ -f "${installer[0]}" ] || fail "cpack made no installer"
bindir="$(sed -n 's/^set(CPACK_NSIS_EXECUTABLES_DIRECTORY "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"

export WINEPREFIX="$work/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
drive="$WINEPREFIX/drive_c"
folder="$drive/Program Files/$product"
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/$product"
key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
trap '"${wine%/*}/wineserver" -k 2> /dev/null || true; "${wine%/*}/wineserver" -w 2> /dev/null || true' EXIT

"$wine" "${installer[0]}" /S || fail "the installer failed"
"${wine%/*}/wineserver" -w

[ -f "$folder/$bindir/mizfar" ] || fail "the program is not in $folder/$bindir"
[ -f "$folder/Uninstall.exe" ] || fail "no uninstaller in $folder"
[ -f "$menu/$product.lnk" ] || fail "no Start-menu shortcut $menu/$product.lnk"
# The shell link keeps the target's full path as ANSI or UTF-16 text, by Windows version.
target="$( (strings "$menu/$product.lnk" && strings -el "$menu/$product.lnk") |
    grep -F 'C:\' | grep -i '\.exe$' | head -n 1)"
[ "$target" = "C:\\Program Files\\$product\\${bindir//\//\\}\\mizfar.exe" ] ||
    fail "the shortcut starts '$target'"
"$wine" reg query "$key" > "$work/entry.txt" 2> /dev/null || fail "no entry in the list of programs"
grep -q "DisplayName.*REG_SZ.*$product" "$work/entry.txt" || fail "the entry is not named $product"
grep -q 'DisplayVersion.*REG_SZ.*[0-9]' "$work/entry.txt" || fail "the entry has no version"

"$wine" "C:\\Program Files\\$product\\Uninstall.exe" /S || fail "the uninstaller failed"
"${wine%/*}/wineserver" -w
[ ! -e "$folder/$bindir/mizfar" ] || fail "the uninstaller left the program"
[ ! -e "$menu/$product.lnk" ] || fail "the uninstaller left the shortcut"
if "$wine" reg query "$key" > /dev/null 2>&1; then fail "the uninstaller left the entry"; fi
echo "installer: ok"
