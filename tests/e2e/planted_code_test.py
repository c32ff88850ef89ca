#!/usr/bin/env python3
"""The elevated Windows program runs no code that an unprivileged user planted: libraries named
like those it imports or loads, dropped beside it in the Downloads folder; Qt plugins beside it, in
a folder that a planted qt.conf names, and in the folders that QT_PLUGIN_PATH,
QT_QPA_PLATFORM_PLUGIN_PATH and -platformpluginpath name. The program still starts and works, and
none of the planted files was loaded.

Wine-only: Wine loads its own system libraries before any file of that name in the program's
folder, so for the libraries this shows only that the program loads nothing else by those names.
That Windows finds nothing to take from the program's folder before main runs is checked on the
program file itself (windows.imports: only known DLLs are imported at load time)."""

import shutil

import harness
from harness import AGREEMENT_BOX, CLOSE_BUTTON, INSTALL_BUTTON, from_environment

# Libraries that Qt, OpenSSL or the crash dump writer load, none of them a system "known DLL".
PLANTED_LIBRARIES = ["version.dll", "dwmapi.dll", "uxtheme.dll", "winmm.dll", "userenv.dll",
                     "netapi32.dll", "wtsapi32.dll", "iphlpapi.dll", "crypt32.dll", "dbghelp.dll",
                     "libssl-3-x64.dll", "libcrypto-3-x64.dll"]
PLANTED_PLUGINS = ["platforms/qwindows.dll", "styles/qwindowsvistastyle.dll",
                   "imageformats/qico.dll", "bearer/qgenericbearer.dll"]


# Windows only: the planted files are Windows libraries and Qt plugins.
class PlantedCodeUnderWine(harness.UnderWine):
    def test_planted_libraries_plugins_and_qt_conf_are_not_loaded(self):
        planted = from_environment("KESTROVA_E2E_PLANTED_LIBRARY")
        downloads = self.installation.package_folder
        for name in PLANTED_LIBRARIES:
            shutil.copy(planted, downloads / name)
        for folder in ("", "planted-plugins/"):
            for name in PLANTED_PLUGINS:
                target = downloads / (folder + name)
                target.parent.mkdir(parents=True, exist_ok=True)
                shutil.copy(planted, target)
        (downloads / "qt.conf").write_text("[Paths]\nPrefix=.\nPlugins=planted-plugins\n")
        plugins = self.installation.program_path(downloads / "planted-plugins")

        self.serve(self.installation.sample_package())
        installer = self.installation.start(
            args=["-platformpluginpath", plugins + "\\platforms"],
            env={"QT_PLUGIN_PATH": plugins, "QT_QPA_PLATFORM_PLUGIN_PATH": plugins + "\\platforms"})
        window = self.screen.installer_window()
        # Through TLS and a download too, so that whatever is loaded on demand has been.
        self.screen.click(window, AGREEMENT_BOX)
        self.screen.click(window, INSTALL_BUTTON)
        self.wait(self.installation.finished, 90, "the install to finish beside the planted files")

        loaded = sorted(str(path.relative_to(downloads))
                        for path in downloads.rglob("*.loaded"))
        self.assertEqual(loaded, [], "the elevated program ran code planted beside it")
        self.screen.click(window, CLOSE_BUTTON)
        self.assertEqual(installer.exit_code(15), 0)


if __name__ == "__main__":
    harness.main()
