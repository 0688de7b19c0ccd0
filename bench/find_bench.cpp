// The search for an instrument against the simulated instrument, answering at the line's pace:
// the time from the start of the wizard's search (the table at its defaults) to the instrument
// found, for an instrument at each of the settings table's rates at the table's address, and for
// one at address 200 at the table's rate. Run with the pseudo-terminal shim (bench/find), so that
// the tries with a parity open the port as they do on a real one.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "ids_wizard.h"
#include "settings/link_settings.h"
#include "settings/scan.h"
#include "tests/support/sim_runner.h"

namespace {

std::string Text(unsigned id) {
    return id == IDS_TYPE_UINT ? "uint" : id == IDS_INTERFACE_LIST ? "RS-485:RS-232" : "caption";
}

// Stops the search at the first instrument, or when it has run too long.
class FirstFound : public ScanObserver {
  public:
    FirstFound(InstrumentScan& scan, double limit_s) : scan_(scan), limit_s_(limit_s) {}
    void OnTry(const ScanTry&, const std::string&, double, double) override {
        if (Seconds() > limit_s_)
            scan_.Stop();
    }
    void OnFound(const FoundInstrument&) override { scan_.Stop(); }
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    InstrumentScan& scan_;
    double limit_s_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

void Measure(const char* what, unsigned baud, int address) {
    SimOptions options;
    options.link = LineSettings{baud, 1, Parity::None};
    options.address = address;
    options.pace = true;
    simtest::SimRunner instrument(options);
    if (!instrument.ok()) {
        std::printf("%-28s simulator: %s\n", what, instrument.error().c_str());
        return;
    }
    ParameterMap settings;
    CreateLinkSettings(settings, 0, instrument.path() + ":", Text);
    InstrumentScan scan(WizardScanPlan(settings, false));
    FirstFound observer(scan, 60.0);
    const auto found = scan.Run(observer);
    const double seconds = observer.Seconds();
    if (found.empty())
        std::printf("%-28s not found in %.2f s\n", what, seconds);
    else
        std::printf("%-28s found in %6.2f s  (%u baud, address %d, after %zu tries)\n", what, seconds,
                    found[0].baud, found[0].address, scan.TriesMade());
}

} // namespace

int main() {
    ParameterMap settings;
    CreateLinkSettings(settings, 0, "COM1:", Text);
    std::printf("The wizard's search from the table's defaults (9600 baud, no parity, address 16); the\n"
                "simulated instrument answers at its line's pace.\n");
    for (std::uint32_t baud : SearchRates(settings)) {
        char what[64];
        std::snprintf(what, sizeof what, "%u baud, address 16", baud);
        Measure(what, baud, 16);
    }
    Measure("9600 baud, address 200", 9600, 200);
    return 0;
}
