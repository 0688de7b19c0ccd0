// zflash writes what the wizard writes: a package whose last records are factory settings (an
// optional region) has them written unless --no-factory is given, and that option is taken only
// from a package that offers the choice. The boot loader verifies and starts the image either way,
// and zflash counts the records it sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/program_run.h"

namespace {

using simtest::SimRunner;
using zflashtest::ProgramRun;

// The supplied package with records 900 to 944 made a region of factory settings, offered to the
// user; built by the package builder into `dir`.
bool build_factory_package(const std::string& dir) {
    namespace fs = std::filesystem;
    const fs::path sources = fs::path(ZORVANE_SOURCE_DIR) / "res" / "package";
    std::string description = simtest::read_text((sources / "qx470.pkg").string());
    const auto offer = description.find("factory_settings = 0");
    if (offer == std::string::npos)
        return false;
    description.replace(offer, 20, "factory_settings = 1");
    description += "\nregion = 900, Заводские, 1\n";
    std::ofstream(dir + "/factory.pkg") << description;
    for (const char* rtf : {"description.rtf", "connection.rtf"})
        fs::copy_file(sources / rtf, fs::path(dir) / rtf);
    return zflashtest::run(std::string(ZORVANE_NATIVE_DIR) + "/zpack", {dir + "/factory.pkg", dir + "/out"})
               .status == 0;
}

TEST(ZflashFactory, OptionalRegionsAreWrittenUnlessLeftOut) {
    simtest::TempDir dir;
    ASSERT_TRUE(build_factory_package(dir.path()));
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        bool factory;         // the factory settings were written
        unsigned baud = 9600; // the instrument's rate
    };
    const Case cases[] = {
        {"the wizard's default", {}, true},
        {"--factory, kept as a no-op", {"--factory"}, true},
        {"--no-factory", {"--no-factory"}, false},
        // Any rate of the settings page's list, not only those its rate box offers.
        {"--baud 4800", {"--baud", "4800"}, true, 4800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        options.package_description = dir.path() + "/factory.pkg";
        options.loader_query_file = dir.path() + "/out/loader_query.bin";
        options.link.baud = c.baud;
        SimRunner sim(options);
        ASSERT_TRUE(sim.ok()) << sim.error();
        std::vector<std::string> args = {"load",   "--package", dir.path() + "/out",
                                         "--json", "--port",    sim.path()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProgramRun run = zflashtest::run(ZFLASH_PATH, args);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(
            run.out.find(c.factory ? "\"records\":945,\"skipped\":0," : "\"records\":900,\"skipped\":45,"),
            std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("\"version_after\":\"1.16\""), std::string::npos) << run.out;
        const SimStatus status = sim.Stop();
        EXPECT_TRUE(status.verified);
        EXPECT_EQ(status.records, c.factory ? 945u : 900u);
    }
}

} // namespace
