// Puts a file in place whole or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qelcfg {

// Writes `bytes` under a temporary name in the directory of `path`, flushes
// it to the disk and renames it to `path`, so that a reader sees the old
// file or the new one, never part of either. With `replace` false an
// existing `path` is left alone and the call fails. The file is created
// readable and writable by its owner only. Empty on success, else what
// failed; the temporary file never stays behind.
std::string save_file(const std::string& path, std::span<const uint8_t> bytes, bool replace);

}  // namespace qelcfg
