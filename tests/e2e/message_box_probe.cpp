// Preloaded into the installer by the end-to-end tests (LD_PRELOAD). An X server does not tell what
// a message box says, so this notes each box's kind, title and text as one JSON line in the file
// named by KESTROVA_E2E_MESSAGE_LOG, then shows the real box through Qt unchanged.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <dlfcn.h>

namespace {

using StandardBox = QMessageBox::StandardButton (*)(QWidget *, const QString &, const QString &,
                                                    QMessageBox::StandardButtons,
                                                    QMessageBox::StandardButton);

void noteBox(const char *kind, const QString &title, const QString &text)
{
    const QString logPath = qEnvironmentVariable("KESTROVA_E2E_MESSAGE_LOG");
    if (logPath.isEmpty())
        return;
    QFile log(logPath);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QJsonObject line{{QStringLiteral("kind"), QLatin1String(kind)},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("text"), text}};
    log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

// The member functions' own addresses in QtWidgets, found past this library.
StandardBox realBox(const char *mangledName)
{
    return reinterpret_cast<StandardBox>(dlsym(RTLD_NEXT, mangledName));
}

} // namespace

QMessageBox::StandardButton QMessageBox::information(QWidget *parent, const QString &title,
                                                     const QString &text, StandardButtons buttons,
                                                     StandardButton defaultButton)
{
    static const StandardBox real =
        realBox("_ZN11QMessageBox11informationEP7QWidgetRK7QStringS4_6QFlagsINS_"
                "14StandardButtonEES6_");
    noteBox("information", title, text);
    return real ? real(parent, title, text, buttons, defaultButton) : NoButton;
}

QMessageBox::StandardButton QMessageBox::critical(QWidget *parent, const QString &title,
                                                  const QString &text, StandardButtons buttons,
                                                  StandardButton defaultButton)
{
    static const StandardBox real =
        realBox("_ZN11QMessageBox8criticalEP7QWidgetRK7QStringS4_6QFlagsINS_14StandardButtonEES6_");
    noteBox("critical", title, text);
    return real ? real(parent, title, text, buttons, defaultButton) : NoButton;
}
