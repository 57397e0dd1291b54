#pragma once
// The view's child window: paints the stand-in frame.
#include <windows.h>

namespace standin {

// A child-capable window of the view's own class, not yet parented (the host
// parents it); null on failure.
HWND CreateViewWindow(int width, int height);

}  // namespace standin
