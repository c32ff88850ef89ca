/*
 * Loads the style sheet from Qt's embedded resources; if it cannot be opened, the application's
 * style stays untouched.
 */
#include "app/style_sheet.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>

void applyApplicationStyleSheet(QApplication &app)
{
    QFile file(QStringLiteral(":/qss/default_ai"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QTextStream stream(&file);
    const QString styleSheet = stream.readAll();
    file.close();
    app.setStyleSheet(styleSheet);
}
