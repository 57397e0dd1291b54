#pragma once
// Resource identifiers shared by the resource script and the code.

// Icon group of the window class and the notification-area icon.
#define IDI_APP_ICON 101
