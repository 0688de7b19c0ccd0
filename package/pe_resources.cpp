#include "package/pe_resources.h"

#include <utility>

namespace {

// Offsets in the headers, named once.
constexpr std::size_t kDosNewHeaderOffset = 0x3C; // 32-bit file offset of "PE\0\0"
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kCoffSectionCount = 2;
constexpr std::size_t kCoffOptionalHeaderSize = 16;
constexpr std::uint16_t kOptionalMagicPe32 = 0x10B;
constexpr std::uint16_t kOptionalMagicPe32Plus = 0x20B;
constexpr std::size_t kDirectoryCountPe32 = 92; // NumberOfRvaAndSizes
constexpr std::size_t kDirectoryCountPe32Plus = 108;
constexpr std::size_t kResourceDirectoryIndex = 2; // data directories are 8 bytes: RVA, size
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kSectionVirtualSize = 8;
constexpr std::size_t kSectionVirtualAddress = 12;
constexpr std::size_t kSectionRawSize = 16;
constexpr std::size_t kSectionRawPointer = 20;
constexpr std::size_t kResourceDirectoryHeader = 16; // ..., named entry count at 12, id entry count at 14
constexpr std::size_t kResourceEntrySize = 8;
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint16_t kLanguageRussian = 1049;

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool Has(std::size_t offset, std::size_t size) const {
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }
    bool U16(std::size_t offset, std::uint16_t& value) const {
        if (!Has(offset, 2))
            return false;
        value = static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
        return true;
    }
    bool U32(std::size_t offset, std::uint32_t& value) const {
        if (!Has(offset, 4))
            return false;
        value = static_cast<std::uint32_t>(bytes_[offset]) |
                static_cast<std::uint32_t>(bytes_[offset + 1]) << 8 |
                static_cast<std::uint32_t>(bytes_[offset + 2]) << 16 |
                static_cast<std::uint32_t>(bytes_[offset + 3]) << 24;
        return true;
    }
    std::span<const std::uint8_t> Sub(std::size_t offset, std::size_t size) const {
        return bytes_.subspan(offset, size);
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

struct Section {
    std::uint32_t virtual_address;
    std::uint32_t virtual_size;
    std::uint32_t raw_size;
    std::uint32_t raw_pointer;
};

// The resource tree: the resource section's bytes as they lie in the file, and the sections for
// the data entries, whose offsets are relative virtual addresses.
class ResourceTree {
  public:
    ResourceTree(Reader file, std::vector<Section> sections, std::span<const std::uint8_t> tree)
        : file_(file), sections_(std::move(sections)), tree_(tree) {}

    // The entry of directory `directory` (offset in the tree) whose name matches: a name text when
    // `name` is not empty, else the number `id`; with `any`, the first entry. `target` is the
    // entry's target word. Missing when there is none.
    PeResult Lookup(std::uint32_t directory, std::string_view name, std::uint16_t id, bool any,
                    std::uint32_t& target) const {
        std::uint16_t named = 0, numbered = 0;
        if (!tree_.U16(directory + 12, named) || !tree_.U16(directory + 14, numbered))
            return PeResult::Damaged;
        const std::size_t count = static_cast<std::size_t>(named) + numbered;
        if (!tree_.Has(directory + kResourceDirectoryHeader, count * kResourceEntrySize))
            return PeResult::Damaged;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = directory + kResourceDirectoryHeader + i * kResourceEntrySize;
            std::uint32_t entry_name = 0;
            tree_.U32(at, entry_name);
            tree_.U32(at + 4, target);
            if (any)
                return PeResult::Found;
            if (entry_name & kHighBit) {
                if (name.empty())
                    continue;
                bool equal = false;
                if (NameEquals(entry_name & ~kHighBit, name, equal) != PeResult::Found)
                    return PeResult::Damaged;
                if (equal)
                    return PeResult::Found;
            } else if (name.empty() && entry_name == id) {
                return PeResult::Found;
            }
        }
        return PeResult::Missing;
    }

    // The data entry at `offset` in the tree: its bytes, through the section that holds them.
    PeResult Data(std::uint32_t offset, std::span<const std::uint8_t>& data) const {
        std::uint32_t rva = 0, size = 0;
        if (!tree_.U32(offset, rva) || !tree_.U32(offset + 4, size))
            return PeResult::Damaged;
        for (const Section& s : sections_) {
            // An empty resource may sit at the very end of its section.
            if (rva < s.virtual_address || rva - s.virtual_address > s.raw_size ||
                (size != 0 && rva - s.virtual_address == s.raw_size))
                continue;
            const std::size_t file_offset =
                static_cast<std::size_t>(s.raw_pointer) + (rva - s.virtual_address);
            if (size > s.raw_size - (rva - s.virtual_address) || !file_.Has(file_offset, size))
                return PeResult::Damaged;
            data = file_.Sub(file_offset, size);
            return PeResult::Found;
        }
        return PeResult::Damaged;
    }

  private:
    // A name in the tree: a 16-bit length and that many UTF-16 units, compared with ASCII `name`
    // without regard to case (resource compilers store names in upper case).
    PeResult NameEquals(std::uint32_t offset, std::string_view name, bool& equal) const {
        std::uint16_t length = 0;
        if (!tree_.U16(offset, length) || !tree_.Has(offset + 2, std::size_t{length} * 2))
            return PeResult::Damaged;
        equal = length == name.size();
        for (std::size_t i = 0; equal && i < length; ++i) {
            std::uint16_t unit = 0;
            tree_.U16(offset + 2 + i * 2, unit);
            const auto upper = [](unsigned c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
            equal = upper(unit) == upper(static_cast<unsigned char>(name[i]));
        }
        return PeResult::Found;
    }

    Reader file_;
    std::vector<Section> sections_;
    Reader tree_;
};

// Headers -> the sections and the resource section's tree. Missing when the program has no
// resources at all.
PeResult OpenTree(Reader file, std::vector<Section>& sections, std::span<const std::uint8_t>& tree) {
    std::uint16_t magic = 0;
    std::uint32_t pe = 0, signature = 0;
    if (!file.U16(0, magic) || magic != 0x5A4D) // "MZ"
        return PeResult::NotPe;
    if (!file.U32(kDosNewHeaderOffset, pe) || !file.U32(pe, signature) || signature != 0x00004550) // "PE\0\0"
        return PeResult::NotPe;
    const std::size_t coff = std::size_t{pe} + 4;
    std::uint16_t section_count = 0, optional_size = 0, optional_magic = 0;
    if (!file.U16(coff + kCoffSectionCount, section_count) ||
        !file.U16(coff + kCoffOptionalHeaderSize, optional_size))
        return PeResult::Damaged;
    const std::size_t optional = coff + kCoffHeaderSize;
    if (!file.Has(optional, optional_size) || !file.U16(optional, optional_magic))
        return PeResult::Damaged;
    std::size_t count_offset = 0;
    if (optional_magic == kOptionalMagicPe32)
        count_offset = kDirectoryCountPe32;
    else if (optional_magic == kOptionalMagicPe32Plus)
        count_offset = kDirectoryCountPe32Plus;
    else
        return PeResult::Damaged;
    std::uint32_t directory_count = 0, tree_rva = 0, tree_size = 0;
    if (count_offset + 4 > optional_size || !file.U32(optional + count_offset, directory_count))
        return PeResult::Damaged;
    const std::size_t directory = optional + count_offset + 4 + kResourceDirectoryIndex * 8;
    if (directory_count <= kResourceDirectoryIndex || directory + 8 > optional + optional_size)
        return PeResult::Missing;
    file.U32(directory, tree_rva);
    file.U32(directory + 4, tree_size);
    if (tree_rva == 0 || tree_size == 0)
        return PeResult::Missing;

    const std::size_t table = optional + optional_size;
    if (!file.Has(table, std::size_t{section_count} * kSectionHeaderSize))
        return PeResult::Damaged;
    for (std::size_t i = 0; i < section_count; ++i) {
        const std::size_t at = table + i * kSectionHeaderSize;
        Section s{};
        file.U32(at + kSectionVirtualSize, s.virtual_size);
        file.U32(at + kSectionVirtualAddress, s.virtual_address);
        file.U32(at + kSectionRawSize, s.raw_size);
        file.U32(at + kSectionRawPointer, s.raw_pointer);
        // Bytes beyond the virtual size are padding, not part of the section's image.
        if (s.virtual_size != 0 && s.virtual_size < s.raw_size)
            s.raw_size = s.virtual_size;
        sections.push_back(s);
    }
    for (const Section& s : sections) {
        if (tree_rva < s.virtual_address || tree_rva - s.virtual_address >= s.raw_size)
            continue;
        const std::uint32_t inside = tree_rva - s.virtual_address;
        const std::size_t start = std::size_t{s.raw_pointer} + inside;
        const std::size_t size = s.raw_size - inside;
        if (!file.Has(start, size))
            return PeResult::Damaged;
        tree = file.Sub(start, size);
        return PeResult::Found;
    }
    return PeResult::Damaged;
}

} // namespace

PeResult FindPeResource(std::span<const std::uint8_t> file_bytes, std::string_view type_name,
                        std::uint16_t id, std::span<const std::uint8_t>& data) {
    const Reader file(file_bytes);
    std::vector<Section> sections;
    std::span<const std::uint8_t> tree_bytes;
    if (const PeResult opened = OpenTree(file, sections, tree_bytes); opened != PeResult::Found)
        return opened;
    const ResourceTree tree(file, std::move(sections), tree_bytes);

    // Three levels: type, number, language. The first two must lead to directories below the one
    // they are in, the last to a data entry; a tree that says otherwise is damaged (a directory
    // that leads back to the root or to its parent loops, and would read as holding no package).
    std::uint32_t type = 0, number = 0, language = 0;
    if (const PeResult r = tree.Lookup(0, type_name, 0, false, type); r != PeResult::Found)
        return r;
    const std::uint32_t type_directory = type & ~kHighBit;
    if (!(type & kHighBit) || type_directory == 0)
        return PeResult::Damaged;
    if (const PeResult r = tree.Lookup(type & ~kHighBit, {}, id, false, number); r != PeResult::Found)
        return r;
    const std::uint32_t number_directory = number & ~kHighBit;
    if (!(number & kHighBit) || number_directory == 0 || number_directory == type_directory)
        return PeResult::Damaged;
    PeResult r = tree.Lookup(number & ~kHighBit, {}, kLanguageRussian, false, language);
    if (r == PeResult::Missing)
        r = tree.Lookup(number & ~kHighBit, {}, 0, true, language);
    if (r != PeResult::Found)
        return r;
    if (language & kHighBit)
        return PeResult::Damaged;
    return tree.Data(language, data);
}

std::string PeResultText(PeResult result, const std::string& file_name) {
    switch (result) {
    case PeResult::Found:
        return file_name + ": found";
    case PeResult::Missing:
        return file_name + ": the program carries no firmware package";
    case PeResult::NotPe:
        return file_name + ": not a Windows program file";
    case PeResult::Damaged:
        break;
    }
    return file_name + ": the program file is damaged";
}
