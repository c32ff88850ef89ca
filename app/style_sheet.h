#pragma once

class QApplication;

// Applies the embedded style sheet ":/qss/default_ai" to the whole application. Without it the
// window runs in Qt's default look, which is no reason to stop.
void applyApplicationStyleSheet(QApplication &app);
