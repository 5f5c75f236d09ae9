// Runs a fuzz target once over every file of the folders (or the files) named on the command
// line, for builds without libFuzzer. A target that finds a fault aborts, which fails the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool RunFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty vector's data() may be null; targets expect a valid pointer.
    uint8_t none = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
    return true;
}

int Replay(const std::vector<std::filesystem::path>& args)
{
    size_t count = 0;
    for (const auto& arg : args) {
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto& e : std::filesystem::directory_iterator(arg, ec))
                if (e.is_regular_file()) files.push_back(e.path());
            for (const auto& f : files) count += RunFile(f);
        } else if (RunFile(arg)) {
            count++;
        } else {
            std::fprintf(stderr, "replay: cannot read %s\n", arg.string().c_str());
            return 2;
        }
    }
    std::printf("replay: %zu inputs ran\n", count);
    return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    std::vector<std::filesystem::path> args;
    for (int i = 1; i < argc; i++) args.emplace_back(argv[i]);
    return Replay(args);
}
