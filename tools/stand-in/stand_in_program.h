#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

class QCoreApplication;

// The command line and start-up of a stand-in program, which scripts and tests rely on: --help,
// then --port, then the program's own options; every error on stderr after the program's name,
// with exit code 2 for a wrong command line and 1 for a server that cannot listen; the line
// "listening on ORIGIN" on stdout once the server accepts connections.
class StandInProgram {
public:
    // Names the application, for --help and the error lines.
    StandInProgram(const QString &name, const QString &description);

    // Adds one of the program's own options; --help lists them in the order added. With a value
    // name the option takes a value.
    QCommandLineOption addOption(const char *name, const char *description,
                                 const char *valueName = nullptr,
                                 const char *defaultValue = nullptr);
    // Reads the command line; --help and unknown options end the program, as QCommandLineParser
    // does. False, with the reason, when --port names no port.
    bool readCommandLine(const QCoreApplication &app, QString *error);
    const QCommandLineParser &parser() const { return m_parser; }
    // 127.0.0.1's port to listen on; 0 picks a free one.
    quint16 port() const { return m_port; }

    // Say why the program stops and give its exit code.
    int refuseCommandLine(const QString &error) const;
    int failToListen(const QString &error) const;
    // Says where the server listens, then runs the event loop; its result is the exit code.
    int serve(const QString &origin) const;

private:
    int fail(const QString &error, int exitCode) const;

    QString m_name;
    QCommandLineParser m_parser;
    QCommandLineOption m_portOption;
    quint16 m_port = 0;
};
