// Preloaded into the installer by the end-to-end tests (LD_PRELOAD). An X server does not tell what
// a message box says, so this notes each box's kind, title, text and text format as one JSON line
// in the file named by KESTROVA_E2E_MESSAGE_LOG, then shows the real box through Qt unchanged.
// Boxes come either from QMessageBox's static functions or from a box the program builds and runs
// with exec(); the static functions may call exec() themselves, and are noted once.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <dlfcn.h>

namespace {

using StandardBox = QMessageBox::StandardButton (*)(QWidget *, const QString &, const QString &,
                                                    QMessageBox::StandardButtons,
                                                    QMessageBox::StandardButton);

// A static box function is running on this thread: its exec() is not a box of its own.
thread_local bool t_inStaticBox = false;

void noteBox(const char *kind, const QString &title, const QString &text, Qt::TextFormat format)
{
    const QString logPath = qEnvironmentVariable("KESTROVA_E2E_MESSAGE_LOG");
    if (logPath.isEmpty())
        return;
    QFile log(logPath);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const char *formatName = format == Qt::PlainText  ? "plain"
                             : format == Qt::RichText ? "rich"
                                                      : "auto";
    const QJsonObject line{{QStringLiteral("kind"), QLatin1String(kind)},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("format"), QLatin1String(formatName)}};
    log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

const char *kindOf(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Information:
        return "information";
    case QMessageBox::Warning:
        return "warning";
    case QMessageBox::Critical:
        return "critical";
    case QMessageBox::Question:
        return "question";
    default:
        return "none";
    }
}

struct StaticBoxScope {
    StaticBoxScope() { t_inStaticBox = true; }
    ~StaticBoxScope() { t_inStaticBox = false; }
};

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
    noteBox("information", title, text, Qt::AutoText);
    const StaticBoxScope scope;
    return real ? real(parent, title, text, buttons, defaultButton) : NoButton;
}

QMessageBox::StandardButton QMessageBox::critical(QWidget *parent, const QString &title,
                                                  const QString &text, StandardButtons buttons,
                                                  StandardButton defaultButton)
{
    static const StandardBox real =
        realBox("_ZN11QMessageBox8criticalEP7QWidgetRK7QStringS4_6QFlagsINS_14StandardButtonEES6_");
    noteBox("critical", title, text, Qt::AutoText);
    const StaticBoxScope scope;
    return real ? real(parent, title, text, buttons, defaultButton) : NoButton;
}

int QDialog::exec()
{
    using Exec = int (*)(QDialog *);
    static const Exec real = reinterpret_cast<Exec>(dlsym(RTLD_NEXT, "_ZN7QDialog4execEv"));
    if (auto *box = qobject_cast<QMessageBox *>(this); box && !t_inStaticBox)
        noteBox(kindOf(box->icon()), box->windowTitle(), box->text(), box->textFormat());
    return real ? real(this) : QDialog::Rejected;
}
