// Runs a fuzzer's entry point over the files of its seed corpus, so that the regular
// test suite (and its sanitizer build) replays them without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Supplied by the fuzzer linked with this main(); C linkage makes the names agree.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

int runFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    // The extra parentheses keep this from being read as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed check aborts the whole process, so coming back from this call means the input
    // passed.
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int failures = 0;
    size_t count = 0;
    // The empty input is run even without a corpus, and is not counted.
    LLVMFuzzerTestOneInput(nullptr, 0);
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        std::vector<std::filesystem::path> files;
        // Directories are read one level deep. A path that does not exist is treated as a file,
        // and runFile() then reports it.
        if (std::filesystem::is_directory(arg)) {
            for (const auto &entry : std::filesystem::directory_iterator(arg)) {
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            }
        } else {
            files.push_back(arg);
        }
        for (const auto &file : files) {
            failures += runFile(file);
            ++count;
        }
    }
    std::printf("replayed %zu inputs\n", count);
    // Replaying nothing is a failure, so an empty corpus directory cannot pass unnoticed.
    return failures == 0 && count > 0 ? 0 : 1;
}
