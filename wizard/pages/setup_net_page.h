// The connection settings page: the link settings in a table beside a short note, and on Next the
// settings applied to the port, the port opened and the instrument checked.
#pragma once

#include <map>
#include <string>

#include "settings/gui/table_ctrl.h"
#include "wizard/base_page.h"

namespace Wizard {

class CSetupNetPage : public CBasePage {
  public:
    // Creates the nine link settings in the application's parameter map (which owns them from
    // then on), with the computer's ports as the port list.
    explicit CSetupNetPage(const Spec& spec);

    myClass::CTableCtrl m_table;

    // Shows every row's parameter value again (after the search put a found instrument's settings
    // into the parameters).
    void ShowParameterValues();

  protected:
    void DoDataExchange(ui::DataExchange& dx) override;
    BOOL OnInitDialog() override;
    LRESULT OnWizardNext() override;
    void OnTextLoaded() override;
    void OnFindInstrument() override;

    // Adds the rows of the layout the package asks for.
    void FillTable();
    // Copies every row's value text into its parameter.
    void ReadTable();

    // Windows reports a port arriving or leaving (a converter plugged in or pulled out).
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    // Reads the computer's ports again: the port setting's list, its cell and an open port list
    // follow them (RefreshPortSetting).
    void RefreshPorts();

  private:
    // Checks the address against the address length and redraws the address cell.
    void ShowAddressCheck();
    // Whether the table's port name and address can reach an instrument at all; otherwise says
    // why in a message box.
    bool SettingsUsable();

    // What the device manager calls each port, for the port list's labels.
    std::map<std::string, std::string> m_portNames;
};

} // namespace Wizard
