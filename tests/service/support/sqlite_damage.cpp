/*
 * Corrupts a SQLite database file in place for tests. DamageFirstLeaf looks up the page size and
 * root page through SqliteValue, then reads pages straight from the file, following each interior
 * page's first child down to a leaf, and overwrites that leaf's type byte or cell count.
 */
#include "sqlite_damage.h"

#include <cstdint>
#include <fstream>
#include <vector>

#include "sqlite_value.h"

namespace brenvik::testing {

namespace {

std::uint32_t BigEndian(const std::vector<unsigned char>& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    // Most significant byte first: bytes 01 02 with size 2 give 258.
    for (int i = 0; i < size; ++i) value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

}  // namespace

bool DamageFirstLeaf(const std::string& path, const std::string& name, Damage damage) {
    const std::string pageSizeText = SqliteValue(path, "PRAGMA page_size");
    const std::string rootText =
        SqliteValue(path, "SELECT rootpage FROM sqlite_schema WHERE name = '" + name + "'");
    if (pageSizeText.empty() || rootText.empty()) return false;
    const std::size_t pageSize = std::stoul(pageSizeText);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<unsigned char> page(pageSize);
    std::uint32_t number = static_cast<std::uint32_t>(std::stoul(rootText));
    // At most 10 levels, so a loop in damaged child pointers cannot run forever.
    for (int depth = 0; depth < 10 && file; ++depth) {
        // Pages are numbered from 1: with 4096-byte pages, page 3 starts at offset 8192.
        const auto offset = static_cast<std::streamoff>((number - 1) * pageSize);
        file.seekg(offset);
        file.read(reinterpret_cast<char*>(page.data()), static_cast<std::streamsize>(pageSize));
        // Page 1 begins with the 100-byte database header, so its page header follows it.
        const std::size_t header = number == 1 ? 100 : 0;
        const unsigned char type = page[header];
        if (type == 0x02 || type == 0x05) {  // interior: down its first cell's child
            // The cell pointer array follows the 12-byte interior header; its first entry locates
            // the first cell, whose first four bytes are the left child's page number.
            const std::uint32_t firstCell = BigEndian(page, header + 12, 2);
            number = BigEndian(page, firstCell, 4);
            continue;
        }
        if (type != 0x0a && type != 0x0d) return false;
        if (damage == Damage::PageType) {
            page[header] = 0x07;
        } else {
            // The cell count is two bytes at header+3; setting it to 1 hides the other cells.
            if (BigEndian(page, header + 3, 2) < 2) return false;
            page[header + 3] = 0;
            page[header + 4] = 1;
        }
        file.seekp(offset);
        file.write(reinterpret_cast<const char*>(page.data()),
                   static_cast<std::streamsize>(pageSize));
        return static_cast<bool>(file.flush());
    }
    return false;
}

}  // namespace brenvik::testing
