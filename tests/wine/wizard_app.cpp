// The wizard program with a start hook for the tests. Options (all optional):
//   --page=<class>          once the sheet runs, make that page active (CNoLoadingPage, ...)
//   --text=<id>             then post RT_RTF text <id> to the page's text control
//   --rtf=<file>            or post the RTF document in <file> (the byte-count form of the load)
//   --enabled=<0|1>         the text control's state for --text and --rtf (default 0)
//   --identity=<fw>,<ldr>   the boot loader's reported identity, hexadecimal
//   --port=<COMn>           the link settings as the settings page leaves them, on that port
//   --closed                with the port left closed (a search opens it itself)
//   --baud=<rate>           with that baud rate (default 9600)
//   --read-identity         then read "dev" and "ver" as the settings page's Next does
//   --no-records            a package without upload records
// The hook only does what the connection probe, the settings page and the loading page do when
// they jump to a page, so that every page can be shown before those pages exist.
#include "ids_wizard.h"
#include "protocol/device_ops.h"
#include "serial/line_rates.h"
#include "ui/text.h"
#include "wizard/base_page.h"
#include "wizard/mirelo_app.h"
#include "wizard/page_classes.h"
#include "wizard/run_wizard.h"

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

struct StartOptions {
    std::wstring page;
    UINT text = 0;
    std::string rtf;
    bool enabled = false;
    bool identity = false;
    unsigned firmwareId = 0;
    unsigned loaderVersion = 0;
    std::string port;
    std::string baud = "9600";
    bool readIdentity = false;
    bool noRecords = false;
    bool closed = false;
} g_options;

// A setting as the settings page creates it: found if it is there already, else created with its
// list; then given the value.
void Setting(const char* name, const char* type, const std::string& value) {
    ParameterMap& map = App().m_parameters;
    Parameter* parameter = nullptr;
    if (!FindParameter(map, name, parameter)) {
        auto created = std::make_unique<Parameter>(name, 0);
        created->set_type_name(type);
        created->set_local(true);
        parameter = map.Insert(std::move(created));
    }
    parameter->set_value_text(value);
}

// The link as the settings page's Next leaves it: the settings in the parameters and the port,
// and, when asked, the instrument's identity read.
void SetUpLink() {
    Setting("ALen", "8:11", "8");
    Setting("Addr", "uint", "16");
    Setting("bPS", ListedRatesText(':').c_str(), g_options.baud);
    Setting("LEn", "5:6:7:8", "8");
    Setting("Port", (g_options.port + ":").c_str(), g_options.port);
    Setting("Preo", "Автоматический:Полуавтоматический", "Автоматический");
    Setting("PrtY", "Отсутствует:Чет:Нечет", "Отсутствует");
    Setting("Sbit", "1:2", "1");
    Device& device = App().m_device;
    device.port.Close();
    apply_link_settings(App().m_parameters, device.port.settings);
    if (!g_options.closed)
        device.port.Open();
    if (g_options.readIdentity) {
        for (const char* name : {"dev", "ver"}) {
            Parameter* parameter = nullptr;
            if (FindParameter(App().m_parameters, name, parameter))
                read_parameter(device, *parameter);
        }
    }
}

// The page of the page table whose class is named `name`.
Wizard::CBasePage* PageByName(Wizard::CMainWnd* sheet, const std::wstring& name) {
    using namespace Wizard;
#define ZORVANE_FIND_PAGE(id, cls, dialog, title, subtitle, page_name)                                       \
    if (name == L## #cls)                                                                                    \
        return FindPage<cls>(sheet);
    ZORVANE_WIZARD_PAGES(ZORVANE_FIND_PAGE)
#undef ZORVANE_FIND_PAGE
    return nullptr;
}

std::string ReadFileBytes(const std::wstring& path) {
    std::string data;
    if (FILE* file = _wfopen(path.c_str(), L"rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            data.append(buffer, n);
        std::fclose(file);
    }
    return data;
}

void CALLBACK StartHook(HWND, UINT, UINT_PTR id, DWORD) {
    Wizard::CMainWnd* sheet = Wizard::RunningSheet();
    if (sheet == nullptr || sheet->GetSafeHwnd() == nullptr)
        return;
    KillTimer(nullptr, id);
    if (g_options.noRecords)
        App().m_package.records.clear();
    if (!g_options.port.empty())
        SetUpLink();
    if (g_options.identity) {
        App().m_loader.identity.firmware_id = static_cast<std::uint16_t>(g_options.firmwareId);
        App().m_loader.identity.loader_version = static_cast<std::uint16_t>(g_options.loaderVersion);
    }
    Wizard::CBasePage* page = PageByName(sheet, g_options.page);
    if (page == nullptr)
        return;
    sheet->SetActivePage(page);
    if (g_options.text != 0)
        Wizard::PostTextResource(page->m_text, g_options.enabled, g_options.text);
    if (!g_options.rtf.empty() && page->m_text.IsWindow()) {
        page->m_text.Enable(g_options.enabled);
        page->m_text.Post(UM_LOADTEXT, g_options.rtf.size(), reinterpret_cast<LPARAM>(g_options.rtf.data()));
    }
}

bool Option(const wchar_t* arg, const wchar_t* name, std::wstring& value) {
    size_t n = std::wcslen(name);
    if (std::wcsncmp(arg, name, n) != 0)
        return false;
    value = arg + n;
    return true;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    bool hook = false;
    for (int i = 1; i < argc; ++i) {
        std::wstring value;
        if (Option(argv[i], L"--page=", value)) {
            g_options.page = value;
            hook = true;
        } else if (Option(argv[i], L"--text=", value)) {
            g_options.text = static_cast<UINT>(std::wcstoul(value.c_str(), nullptr, 10));
        } else if (Option(argv[i], L"--rtf=", value)) {
            g_options.rtf = ReadFileBytes(value);
        } else if (Option(argv[i], L"--enabled=", value)) {
            g_options.enabled = value == L"1";
        } else if (Option(argv[i], L"--port=", value)) {
            g_options.port = ui::Narrow(value);
            hook = true;
        } else if (Option(argv[i], L"--baud=", value)) {
            g_options.baud = ui::Narrow(value);
        } else if (argv[i] == std::wstring(L"--read-identity")) {
            g_options.readIdentity = true;
        } else if (argv[i] == std::wstring(L"--closed")) {
            g_options.closed = true;
        } else if (argv[i] == std::wstring(L"--no-records")) {
            g_options.noRecords = true;
            hook = true;
        } else if (Option(argv[i], L"--identity=", value)) {
            wchar_t* end = nullptr;
            g_options.firmwareId = std::wcstoul(value.c_str(), &end, 16);
            g_options.loaderVersion =
                (end != nullptr && *end == L',') ? std::wcstoul(end + 1, nullptr, 16) : 0;
            g_options.identity = true;
            hook = true;
        }
    }
    LocalFree(argv);
    // A thread timer: it fires inside the sheet's message loop, once the sheet exists.
    if (hook)
        SetTimer(nullptr, 0, 10, &StartHook);
    App().InitInstance();
    return App().StartupFailed() ? 1 : 0;
}
