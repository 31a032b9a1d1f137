// The committed seed corpus of a fuzz target (fuzz/corpus/<name>/), for the
// test programs that replay it through the target's drive.
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kel::fuzz {

// Calls fn(path, bytes) for every input, in the order of their names (the
// inputs of one process share its memory, so a replay is the same on every
// machine); answers the number of inputs.
template <class Fn>
int for_each_corpus_input(const std::string& source_dir, const char* name, Fn&& fn) {
    std::filesystem::path dir = std::filesystem::path(source_dir) / "fuzz" / "corpus" / name;
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fn(path.string(), bytes);
    }
    return int(paths.size());
}

}  // namespace kel::fuzz
