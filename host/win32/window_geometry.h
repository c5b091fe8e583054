#pragma once

// Where the main window first stands: (10, 10), 1280 × 720 logical pixels, scaled by the DPI
// of the monitor nearest to the origin, each product truncated toward zero.
namespace Win32 {

struct Rect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

Rect ScaledRect(int x, int y, int width, int height, unsigned dpi);
// The DPI of the monitor nearest to the point (96 when it cannot be asked).
unsigned MonitorDpiAt(int x, int y);
Rect InitialWindowRect();

} // namespace Win32
