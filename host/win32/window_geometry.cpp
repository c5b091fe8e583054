/*
 * Turns the main window's logical starting rectangle into physical pixels for the monitor it will
 * open on.
 */
#include "window_geometry.h"

#include <shellscalingapi.h>
#include <windows.h>

namespace Win32 {

Rect ScaledRect(int x, int y, int width, int height, unsigned dpi)
{
    // At 144 DPI the scale is 1.5, so 1280 × 720 becomes 1920 × 1080.
    const double scale = dpi / 96.0;
    return {int(x * scale), int(y * scale), int(width * scale), int(height * scale)};
}

unsigned MonitorDpiAt(int x, int y)
{
    HMONITOR monitor = MonitorFromPoint(POINT {x, y}, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 96;
    UINT dpiY = 96;
    if (!monitor || FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) return 96;
    return dpiX;
}

Rect InitialWindowRect()
{
    return ScaledRect(10, 10, 1280, 720, MonitorDpiAt(10, 10));
}

} // namespace Win32
