// Checks a count read from a file against the memory the process can have,
// before anything of that size is allocated.
#pragma once

#include <cstdint>
#include <string>

// Bytes the process may hold: physical memory, or the address-space limit
// when one is set and smaller.
std::uint64_t availableMemoryBytes();

// count * elementBytes without overflow and within availableMemoryBytes().
bool storageFits(std::uint64_t count, std::uint64_t elementBytes);

std::string outOfMemoryMessage(const std::string& what, std::uint64_t count,
                               std::uint64_t elementBytes);

// Asks the kernel to back a large array with huge pages where it can: the
// matrix is written once from end to end, and a fault per 4 KiB page is a
// good part of the reading time. Only advice; nothing changes if refused.
void adviseHugePages(void* data, std::uint64_t bytes);
