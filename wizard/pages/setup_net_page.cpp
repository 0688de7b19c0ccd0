#include "wizard/pages/setup_net_page.h"

#include <dbt.h>

#include "ids_texts.h"
#include "ids_wizard.h"
#include "protocol/ascii_text.h"
#include "protocol/device_ops.h"
#include "serial/com_ports.h"
#include "settings/identify.h"
#include "settings/link_settings.h"
#include "ui/message_box.h"
#include "ui/text.h"
#include "wizard/find_dialog.h"
#include "wizard/mirelo_app.h"
#include "wizard/probe_loader.h"
#include "wizard/show_outcome.h"

namespace Wizard {

namespace {

// The wait cursor while the instrument is checked: the window thread does not look at its
// messages in the meantime, so the cursor stays until it is put back.
class WaitCursor {
  public:
    WaitCursor() : m_old(SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)) /* IDC_WAIT */)) {}
    ~WaitCursor() { SetCursor(m_old); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

  private:
    HCURSOR m_old;
};

std::string PortText(UINT id, const char* port) {
    std::string text = ui::LoadUtf8String(id);
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, port);
    return text;
}

} // namespace

CSetupNetPage::CSetupNetPage(const Spec& spec) : CBasePage(spec) {
    std::string ports;
    EnumerateComPorts(ports);
    CreateLinkSettings(App().m_parameters, App().m_package.header.interface_code, ports,
                       [](unsigned id) { return ui::LoadUtf8String(id); });
    m_portNames = ComPortFriendlyNames();
    // The port list shows each port with what the device manager calls it, and is read again
    // each time it drops down.
    m_table.m_itemLabel = [this](const MyConverter& parameter, const std::string& item) {
        if (!ascii_iequals(parameter.name(), "Port"))
            return item;
        const auto named = m_portNames.find(item);
        return ComPortLabel(item, named != m_portNames.end() ? named->second : std::string());
    };
    m_table.m_onListDropDown = [this](int row, int column) {
        const MyConverter* object = m_table.GetCellObject(row, column);
        if (object != nullptr && ascii_iequals(object->name(), "Port"))
            RefreshPorts();
    };
    // The address is checked against the address length whenever either changes: the address
    // cell shows the error colour, and its tooltip the bound, while the length cannot carry it.
    m_table.m_onCellChanged = [this](int row, int column) {
        const MyConverter* object = m_table.GetCellObject(row, column);
        if (object != nullptr &&
            (ascii_iequals(object->name(), "Addr") || ascii_iequals(object->name(), "ALen")))
            ShowAddressCheck();
    };
}

void CSetupNetPage::ShowAddressCheck() {
    CheckAddressSetting(App().m_parameters, ui::LoadUtf8String(IDS_ADDRESS_RANGE));
    Parameter* address = nullptr;
    if (!FindParameter(App().m_parameters, "Addr", address) || !m_table.IsWindow())
        return;
    if (const int row = m_table.FindRowByObject(address, -1); row >= 0)
        m_table.RedrawItems(row, row);
}

bool CSetupNetPage::SettingsUsable() {
    std::string problem = PortNameProblem(App().m_parameters, ui::LoadUtf8String(IDS_PORT_NAME_LENGTH));
    if (problem.empty() && App().m_package.header.protocol_identification != 0) {
        ShowAddressCheck();
        Parameter* address = nullptr;
        if (FindParameter(App().m_parameters, "Addr", address))
            problem = address->error_text;
    }
    if (problem.empty())
        return true;
    ui::MessageBoxText(GetParentHwnd(), problem, MB_ICONEXCLAMATION | MB_OK);
    return false;
}

void CSetupNetPage::DoDataExchange(ui::DataExchange& dx) {
    CBasePage::DoDataExchange(dx);
    ui::DDX_Control(dx, IDC_SETTINGS_TABLE, m_table);
    ui::DDX_Control(dx, IDC_TEXT, m_text);
}

BOOL CSetupNetPage::OnInitDialog() {
    CBasePage::OnInitDialog();
    m_table.SetExtendedStyle(0, LVS_EX_FULLROWSELECT);
    RECT rect{};
    GetWindowRect(m_table.GetSafeHwnd(), &rect);
    const int width = ((rect.right - rect.left) * 3) / 6 - 2;
    m_table.InsertColumn(0, "Параметр", LVCFMT_CENTER, width);
    m_table.InsertColumn(1, "Значение", LVCFMT_CENTER, width);
    FillTable();
    if (m_text.IsWindow())
        PostTextResource(m_text, false, IDR_RTF_183);
    return TRUE;
}

void CSetupNetPage::FillTable() {
    const PackageHeader& header = App().m_package.header;
    int row = 0;
    for (const SettingsRow& setting :
         SettingsRowLayout(header.interface_code, header.protocol_identification)) {
        Parameter* parameter = nullptr;
        if (!FindParameter(App().m_parameters, setting.key, parameter))
            continue;
        m_table.InsertItem(row, parameter->description);
        m_table.SetCellObject(row, -1, parameter, myClass::TCF_READONLY);
        m_table.SetItemText(row, 1, parameter->value_text);
        if (setting.editable)
            m_table.SetCellFlags(row, 1, 0, myClass::TCF_READONLY);
        ++row;
    }
}

void CSetupNetPage::OnTextLoaded() {
    CBasePage::OnTextLoaded();
    AddFindLink();
}

void CSetupNetPage::OnFindInstrument() {
    // The search starts from the settings as the table shows them.
    ReadTable();
    if (!SettingsUsable())
        return;
    if (RunFindInstrumentDialog(Sheet() != nullptr ? Sheet()->GetSafeHwnd() : GetParentHwnd(),
                                App().m_parameters, App().m_device))
        ShowParameterValues();
}

void CSetupNetPage::ShowParameterValues() {
    for (int row = 0; row < m_table.GetItemCount(); ++row)
        if (auto* parameter = dynamic_cast<Parameter*>(m_table.GetCellObject(row, 1)))
            m_table.SetItemText(row, 1, parameter->value_text);
}

void CSetupNetPage::RefreshPorts() {
    std::string ports;
    EnumerateComPorts(ports);
    m_portNames = ComPortFriendlyNames();
    if (!RefreshPortSetting(App().m_parameters, ports, ui::LoadUtf8String(IDS_PORT_GONE)))
        return;
    Parameter* port = nullptr;
    if (!FindParameter(App().m_parameters, "Port", port) || !m_table.IsWindow())
        return;
    if (const int row = m_table.FindRowByObject(port, -1); row >= 0) {
        m_table.SetItemText(row, 1, port->value_text);
        m_table.RedrawItems(row, row);
    }
    m_table.RefreshListEditor();
}

bool CSetupNetPage::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (msg == WM_DEVICECHANGE && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        if (header != nullptr && header->dbch_devicetype == DBT_DEVTYP_PORT)
            RefreshPorts();
        result = TRUE;
        return true;
    }
    return CBasePage::OnMessage(msg, wParam, lParam, result);
}

void CSetupNetPage::ReadTable() {
    for (int row = 0; row < m_table.GetItemCount(); ++row)
        if (auto* parameter = dynamic_cast<Parameter*>(m_table.GetCellObject(row, 1)))
            parameter->set_value_text(m_table.GetItemText(row, 1));
}

LRESULT CSetupNetPage::OnWizardNext() {
    ReadTable();
    // No port at all: the converter is not plugged in yet. Nothing is opened; the list fills as
    // soon as Windows reports the converter. A name the user typed into the cell is his to try.
    if (Parameter* choice = nullptr;
        FindParameter(App().m_parameters, "Port", choice) && !choice->is_list() &&
        (choice->value_text.empty() || choice->value_text == ui::LoadUtf8String(IDS_NO_PORTS))) {
        ui::MessageBoxString(GetParentHwnd(), IDS_NO_CONVERTER, MB_ICONINFORMATION | MB_OK);
        return 1;
    }
    if (!SettingsUsable())
        return 1;
    // A new pass: its report starts from these settings, without an earlier upload's figures.
    App().m_loader.upload = {};
    App().m_passLinkSettings = LinkSettingsText(App().m_parameters);
    Sio& port = App().m_device.port;
    if (port.IsOpen())
        port.Close();
    apply_link_settings(App().m_parameters, port.settings);
    if (port.Open() != 0) {
        // A port that is not there (its converter pulled out) is not busy: say which it is.
        ui::MessageBoxText(
            GetParentHwnd(),
            PortText(port.missing ? IDS_PORT_GONE_ON_NEXT : IDS_PORT_BUSY, port.settings.port_name),
            MB_ICONEXCLAMATION | MB_OK);
        return 1;
    }
    const PackageHeader& header = App().m_package.header;
    if (header.protocol_identification == 0) {
        // The instrument is not addressed through the TULM protocol: its boot loader is asked
        // directly, and the probe makes the page for its answer active.
        RunConnectionProbe(Sheet());
        DropQueuedInput();
        return 1;
    }
    PageOutcome outcome;
    {
        WaitCursor wait;
        outcome = IdentifyInstrument(App().m_device, App().m_parameters, header);
        DropQueuedInput();
        if (outcome.page != WizardPage::Next)
            ShowOutcome(Sheet(), outcome);
    }
    return outcome.page == WizardPage::Next ? 0 : 1;
}

} // namespace Wizard
