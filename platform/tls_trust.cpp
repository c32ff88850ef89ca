#include "platform/tls_trust.h"
#include "platform/build_settings.h"
#include "platform/system.h"

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace platform {

int trustExtraCaCertificates(const QString &pemFile)
{
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(
        nativePath(pemFile), QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    if (extra.isEmpty())
        return 0;

    // addCaCertificates on the default configuration would end Qt's on-demand loading of the
    // system's CAs and leave only the extra ones trusted: the full list is set instead.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> trusted = configuration.caCertificates();
    if (trusted.isEmpty())
        trusted = QSslConfiguration::systemCaCertificates();
    for (const QSslCertificate &certificate : extra)
        if (!trusted.contains(certificate))
            trusted.append(certificate);
    configuration.setCaCertificates(trusted);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return extra.size();
}

void applyBuildTrust()
{
    if (buildsettings::kExtraCaFile[0] != '\0')
        trustExtraCaCertificates(QString::fromUtf8(buildsettings::kExtraCaFile));
}

} // namespace platform
