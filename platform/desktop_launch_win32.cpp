#include "platform/desktop_launch.h"
#include "platform/system.h"

#include <windows.h>

#include <exdisp.h>
#include <objbase.h>
#include <oleauto.h>
#include <servprov.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <wrl/client.h>

namespace platform {

namespace {

using Microsoft::WRL::ComPtr;

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

// A VARIANT that owns what it holds.
class Variant {
public:
    Variant() { VariantInit(&m_value); }
    explicit Variant(const QString &text) : Variant()
    {
        m_value.vt = VT_BSTR;
        m_value.bstrVal = SysAllocString(wide(text));
    }
    explicit Variant(int number) : Variant()
    {
        m_value.vt = VT_I4;
        m_value.lVal = number;
    }
    ~Variant() { VariantClear(&m_value); }
    Variant(const Variant &) = delete;
    Variant &operator=(const Variant &) = delete;
    VARIANT *get() { return &m_value; }
    bool holdsText() const { return m_value.vt != VT_BSTR || m_value.bstrVal != nullptr; }

private:
    VARIANT m_value;
};

// COM for this thread for as long as the object lives; a thread that already has it (Qt's GUI
// thread, in a single-threaded apartment) keeps it as it is.
class ComForThisThread {
public:
    ComForThisThread() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComForThisThread()
    {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    ComForThisThread(const ComForThisThread &) = delete;
    ComForThisThread &operator=(const ComForThisThread &) = delete;

private:
    HRESULT m_result;
};

// The shell's automation object inside the process that shows the desktop (Explorer): the desktop
// window, its view, the view's background object and that object's application. Null when no
// shell answers.
ComPtr<IShellDispatch2> desktopShell()
{
    ComPtr<IShellWindows> windows;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&windows))))
        return nullptr;
    Variant desktopLocation(CSIDL_DESKTOP);
    Variant noRoot;
    long window = 0;
    ComPtr<IDispatch> desktop;
    if (windows->FindWindowSW(desktopLocation.get(), noRoot.get(), SWC_DESKTOP, &window,
                              SWFO_NEEDDISPATCH, &desktop) != S_OK ||
        !desktop)
        return nullptr;
    ComPtr<IServiceProvider> services;
    ComPtr<IShellBrowser> browser;
    ComPtr<IShellView> view;
    ComPtr<IDispatch> background;
    ComPtr<IShellFolderViewDual> folderView;
    ComPtr<IDispatch> application;
    ComPtr<IShellDispatch2> shell;
    if (FAILED(desktop.As(&services)) ||
        FAILED(services->QueryService(SID_STopLevelBrowser, IID_PPV_ARGS(&browser))) ||
        FAILED(browser->QueryActiveShellView(&view)) || !view ||
        FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_PPV_ARGS(&background))) ||
        FAILED(background.As(&folderView)) || FAILED(folderView->get_Application(&application)) ||
        !application || FAILED(application.As(&shell)))
        return nullptr;
    return shell;
}

enum class ShellOpen { Opened, Refused, NoShell };

ShellOpen openThroughDesktopShell(const QString &file, const QString &workingFolder)
{
    const ComForThisThread com;
    const ComPtr<IShellDispatch2> shell = desktopShell();
    if (!shell)
        return ShellOpen::NoShell;
    // The window the shell opens may come to the front: the shell may take the foreground.
    CoAllowSetForegroundWindow(shell.Get(), nullptr);
    const BSTR name = SysAllocString(wide(file));
    Variant arguments{QString()};
    Variant folder{workingFolder};
    Variant operation{QStringLiteral("open")};
    Variant show(SW_SHOWNORMAL);
    if (!name || !arguments.holdsText() || !folder.holdsText() || !operation.holdsText()) {
        SysFreeString(name);
        return ShellOpen::Refused;
    }
    const HRESULT result =
        shell->ShellExecute(name, *arguments.get(), *folder.get(), *operation.get(), *show.get());
    SysFreeString(name);
    return SUCCEEDED(result) ? ShellOpen::Opened : ShellOpen::Refused;
}

bool openDirectly(const QString &file, const QString &workingFolder)
{
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide(file), L"",
                      workingFolder.isEmpty() ? nullptr : wide(workingFolder), SW_SHOWNORMAL));
    // Values above 32 mean success.
    return result > 32;
}

bool openForDesktopUser(const QString &file, const QString &workingFolder)
{
    switch (openThroughDesktopShell(file, workingFolder)) {
    case ShellOpen::Opened:
        return true;
    case ShellOpen::Refused:
        return false;
    case ShellOpen::NoShell:
        break;
    }
    return openDirectly(file, workingFolder);
}

QString withoutQuotes(const QString &path)
{
    if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"')))
        return path.mid(1, path.size() - 2);
    return path;
}

} // namespace

bool launchProgram(const QString &programFile, const QString &workingFolder)
{
    // The shell reports a missing program in a window of its own, not to its caller.
    const QString program = withoutQuotes(programFile);
    const DWORD attributes = GetFileAttributesW(wide(program));
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    return openForDesktopUser(program, workingFolder);
}

bool openWebPage(const QString &address)
{
    return openForDesktopUser(address, QString());
}

} // namespace platform
