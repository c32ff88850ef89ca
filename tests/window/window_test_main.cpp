// Runs the window tests the way the installer runs: offscreen, with the style sheet applied, and a
// made-up user whose home, configuration and Program Files live in a temporary folder.

#include "app/style_sheet.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

void pointUserFoldersInto(const QString &root)
{
    const struct {
        const char *variable;
        const char *folder;
    } folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_RUNTIME_DIR", "runtime"},
        // A blank in the name, as on Windows, so that quoting faults show.
        {"ProgramFiles", "Program Files"},
    };
    for (const auto &entry : folders) {
        const QString path = root + QLatin1Char('/') + QLatin1String(entry.folder);
        QDir().mkpath(path);
        qputenv(entry.variable, QFile::encodeName(path));
    }
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qunsetenv("XDG_DESKTOP_DIR");
}

int runTests(int argc, char *argv[])
{
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    pointUserFoldersInto(root.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The folder dialog must be Qt's own, so that the tests can answer it.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // A closed window must not end the event loops of the tests that follow.
    app.setQuitOnLastWindowClosed(false);
    applyApplicationStyleSheet(app);
    return RUN_ALL_TESTS();
}

} // namespace

int main(int argc, char *argv[])
{
    const int result = runTests(argc, argv);
    // Workers started by the tests may still be winding down; end as the installer does.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(result);
}
