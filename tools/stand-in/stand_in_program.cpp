#include "tools/stand-in/stand_in_program.h"

#include <QCoreApplication>
#include <QTextStream>

StandInProgram::StandInProgram(const QString &name, const QString &description)
    : m_name(name),
      m_portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1; 0 picks a free one."),
                   QStringLiteral("port"), QStringLiteral("0"))
{
    QCoreApplication::setApplicationName(name);
    m_parser.setApplicationDescription(description);
    m_parser.addHelpOption();
    m_parser.addOption(m_portOption);
}

QCommandLineOption StandInProgram::addOption(const char *name, const char *description,
                                             const char *valueName, const char *defaultValue)
{
    // A null value name becomes an empty string, which makes the option a plain flag.
    const QCommandLineOption option(QString::fromUtf8(name), QString::fromUtf8(description),
                                    QString::fromUtf8(valueName), QString::fromUtf8(defaultValue));
    m_parser.addOption(option);
    return option;
}

bool StandInProgram::readCommandLine(const QCoreApplication &app, QString *error)
{
    m_parser.process(app);
    bool ok = false;
    // Text and negative numbers fail to parse. 70000 parses, so the range is checked before the
    // cast, which would turn it into 4464.
    const uint port = m_parser.value(m_portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        *error = QStringLiteral("--port takes a number from 0 to 65535");
        return false;
    }
    m_port = static_cast<quint16>(port);
    return true;
}

int StandInProgram::refuseCommandLine(const QString &error) const
{
    return fail(error, 2);
}

int StandInProgram::failToListen(const QString &error) const
{
    return fail(error, 1);
}

int StandInProgram::serve(const QString &origin) const
{
    // Qt::endl also flushes, so a script reading from a pipe gets the line before the event loop
    // takes over.
    QTextStream(stdout) << "listening on " << origin << Qt::endl;
    return QCoreApplication::exec();
}

int StandInProgram::fail(const QString &error, int exitCode) const
{
    QTextStream(stderr) << m_name << ": " << error << Qt::endl;
    return exitCode;
}
