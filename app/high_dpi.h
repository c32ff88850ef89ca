#pragma once

// Lets Qt scale the window with the screen (150 %, 200 %): it keeps its 600 x 426 layout in
// logical pixels, text is drawn at the screen's resolution and pictures come in their "@2x"
// variants. Without it the fixed pixel sizes of the style sheet leave a tiny window on a scaled
// screen. Must run before the application object exists.
void enableHighDpiScaling();
