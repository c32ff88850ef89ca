#include "app/high_dpi.h"
#include "app/single_instance.h"
#include "app/style_sheet.h"
#include "platform/code_loading.h"
#include "platform/crash_dump.h"
#include "platform/tls_trust.h"
#include "window/nimbralupdate.h"

#include <QApplication>
#include <QMessageBox>
#include <QNetworkProxyFactory>
#include <cstdlib>

namespace {

// The application object and the window live here, so that both are gone (the window first)
// before the process ends.
int runInstaller(int argc, char *argv[])
{
    QApplication app(argc, argv);
    platform::applyBuildTrust();
    // The system's proxy settings for every request: on Windows those of the Internet options,
    // automatic configuration included; elsewhere https_proxy, http_proxy and no_proxy.
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    if (!claimSingleInstance(&app)) {
        QMessageBox::information(nullptr, QStringLiteral("Zelvany"),
                                 QStringLiteral("请先关闭客户端再试一次！"), QMessageBox::Ok,
                                 QMessageBox::NoButton);
        return -1;
    }

    applyApplicationStyleSheet(app);
    NimbralUpDate window;
    window.show();
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    platform::registerCrashDumpFilter();
    platform::restrictCodeLoading();
    enableHighDpiScaling();
    const int exitCode = runInstaller(argc, argv);
    // The install worker is never stopped, so a window closed mid-install leaves it running.
    // Windows stops every thread before a library tears down its globals; returning from main
    // here would destroy Qt's globals under the running worker and crash. Ending without the
    // static destructors keeps the Windows behaviour: the worker simply ends with the process.
    std::_Exit(exitCode);
}
