// libFuzzer target: the resource reader of program files, on any bytes. Whatever it finds must lie
// inside the file, and the package loader must take or refuse what it finds without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "package/package.h"
#include "package/pe_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    for (std::uint16_t id : {kPackageHeaderResource, kPackageRecordsResource, kLoaderQueryResource}) {
        std::span<const std::uint8_t> found;
        const PeResult result = FindPeResource(file, kPackageResourceType, id, found);
        if (result != PeResult::Found)
            continue;
        if (found.size() > size ||
            (!found.empty() && (found.data() < data || found.data() + found.size() > data + size)))
            std::abort();
        FirmwarePackage package;
        if (id == kPackageHeaderResource)
            (void)ParsePackageHeader(found, package);
        else if (id == kPackageRecordsResource)
            (void)ParsePackageRecords(found, package.records);
    }
    return 0;
}
