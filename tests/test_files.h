// Test support: a private temporary folder and small files written into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

struct TempFolder {
    std::filesystem::path path;
    // A new folder of its own (create_directory is false for one that is there).
    TempFolder() {
        std::random_device random;
        for (;;) {
            path = std::filesystem::temp_directory_path() / ("intro-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(path)) break;
        }
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string file(const std::string& name) const { return (path / name).string(); }

    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string p = file(name);
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
};

inline std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file under tests/fixtures; throws (failing the test) when it is missing, empty or
// unreadable, so that a test never runs on a picture that silently loaded as black.
inline std::string fixture_path(const std::string& name) {
    const std::string path = std::string(FIXTURES_DIR) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in || in.peek() == std::ifstream::traits_type::eof())
        throw std::runtime_error("fixture " + path + " is missing, empty or unreadable");
    return path;
}

inline std::vector<uint8_t> read_fixture(const std::string& name) { return read_bytes(fixture_path(name)); }

// A picture file: 128 header bytes, the body, then a 768-byte palette.
inline std::vector<uint8_t> picture_file(const std::vector<uint8_t>& body, uint8_t palette_byte = 0x40) {
    std::vector<uint8_t> f;
    f.reserve(128 + body.size() + 768);  // without it GCC 12 warns falsely (-Warray-bounds) of the insert
    f.resize(128, 0);
    f[0] = 10;
    f.insert(f.end(), body.begin(), body.end());
    f.insert(f.end(), 768, palette_byte);
    return f;
}
