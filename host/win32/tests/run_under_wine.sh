#!/usr/bin/env bash
# Cross-builds the Windows host's tests and runs them under Wine, headless, with a Wine prefix
# of their own in the build folder.
#   run_under_wine.sh <build folder> <company name> <product name> <icon file>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$1"
wine=/usr/lib/wine/wine64
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres "$wine" Xvfb; do
    command -v "$tool" > /dev/null || { echo "missing $tool: run scripts/deps" >&2; exit 1; }
done
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$here/mingw-toolchain.cmake" \
    -DMIZFAR_COMPANY_NAME="$2" -DMIZFAR_PRODUCT_NAME="$3" -DMIZFAR_ICON_FILE="$4" > /dev/null
cmake --build "$build" > /dev/null
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko: their installers would ask on a screen nobody sees.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
# Ends the Wine session (its server and programs) and waits until it is gone, so the next
# program starts a session of its own with the settings and display it is given.
end_session() {
    "${wine%/*}/wineserver" -k 2> /dev/null || true
    "${wine%/*}/wineserver" -w 2> /dev/null || true
}
# A run cut short may have left the display at 144 DPI.
"$wine" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f > /dev/null 2>&1 || true
end_session
status=0
"$wine" "$build/win32_tests.exe" --test-case-exclude='*console*' || status=$?
# Wine gives a program a working console only on a display, and only in a Wine session that
# started with that display: the headless one above must be gone first.
end_session
exec 3> "$build/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 800x600x24 > /dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$build/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$build/display")" "$wine" "$build/win32_tests.exe" --test-case='*console*' ||
    status=$?
end_session
kill "$xvfb" 2> /dev/null || true
# Again on a display of 144 DPI, for what depends on it.
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f > /dev/null
end_session
MIZFAR_EXPECTED_DPI=144 "$wine" "$build/win32_tests.exe" --test-case='*DPI of the monitor*' \
    || status=$?
"$wine" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f > /dev/null 2>&1 || true
end_session
exit $status
