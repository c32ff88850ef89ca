#pragma once
// A fresh user for every test: empty registry, empty desktop, and a window under test whose
// dialogs are answered by a ModalAnswerer.

#include "modal_answerer.h"
#include "window/nimbralupdate.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Constructs and shows the window, as main does.
    NimbralUpDate &showWindow();

    template <typename Widget> Widget *child(const char *objectName)
    {
        auto *widget = m_window->findChild<Widget *>(QLatin1String(objectName));
        EXPECT_NE(widget, nullptr) << "the window has no " << objectName;
        return widget;
    }

    // Delivers a worker report to the window as the worker's signal would.
    void report(int type, const QString &data);

    // Removes what an earlier install left: the registry keys and the desktop shortcut.
    static void forgetEarlierInstall();
    static QString programFilesDir();
    static QString desktopDir();
    // The per-user path alone, as any program of the user can write it.
    static void storeInstallPath(const QString &path);
    // The folder the machine-wide uninstall entry names, as only an administrator can write it.
    static void storeInstallLocation(const QString &location);
    // Both, as the installer leaves them: the next start updates that folder.
    static void storeEarlierInstall(const QString &path);
    static QVariant registryValue(const QString &key, const QString &name);
    // The raw text of a key's backing file on this system.
    static QString registryFileText(const QString &key);

    ModalAnswerer answerer;

private:
    std::unique_ptr<NimbralUpDate> m_window;
};

// Pixel-exact comparison of what a label shows with a resource picture.
bool showsPicture(const class QLabel *label, const QString &resourcePath);
