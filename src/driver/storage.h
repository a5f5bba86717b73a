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
