/*
 * Gives tests a temporary directory tied to a scope, and whole-file reads and writes that throw on
 * failure instead of returning a status.
 */
#include "tests/support/ScratchDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

ScratchDirectory::ScratchDirectory()
    : fPath(std::filesystem::temp_directory_path() / "kiv-XXXXXX") {
    // `mkdtemp` replaces the X's in place, so `fPath` then holds the real name.
    if (mkdtemp(fPath.data()) == nullptr) throw std::runtime_error("cannot make " + fPath);
}

ScratchDirectory::~ScratchDirectory() {
    // With an error code `remove_all` reports failure without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(fPath, ignored);
}

Bytes ReadFile(const std::string& path) {
    Bytes bytes(static_cast<size_t>(std::filesystem::file_size(path)));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A read shorter than the measured size also ends here.
    if (!in) throw std::runtime_error("cannot read " + path);
    return bytes;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may fail only when flushed, so the flush comes before the test.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}
