// Feeds arbitrary bytes to the settings reader as the settings file. Whatever the file holds,
// no byte of it is lost: a file that is not a settings document is moved aside whole, and one
// with entries that cannot be read keeps every other entry and a copy of the whole file. What
// is kept reads back, after it is written again, as the same settings.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/defaults/defaults_file_format.h"
#include "platform/defaults/file_defaults.h"
#include "platform/log/log.h"

namespace fs = std::filesystem;

namespace {

// A folder of the fuzzer's own in the folder it runs in, emptied before each input.
const fs::path& folder() {
    static const fs::path path = [] {
        fs::path made = fs::current_path() / "settings_file_fuzzer.files";
        fs::create_directories(made);
        ondrel::setLogSink([](ondrel::LogLevel, std::string_view, std::string_view) {});
        return made;
    }();
    return path;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void check(bool condition) {
    if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const fs::path file = folder() / "settings.json";
    for (const auto& entry : fs::directory_iterator(folder())) fs::remove(entry.path());
    {
        std::ofstream out(file, std::ios::binary);
        out << bytes;
    }
    const auto decoded = ondrel::decodeDefaultsDocument(bytes);
    {
        ondrel::FileDefaults defaults(file);
        check(defaults.isWritable());
        if (!decoded) {
            check(defaults.keys().empty());
            check(defaults.damagedCopy() && contents(*defaults.damagedCopy()) == bytes);
            check(!fs::exists(file));
            return 0;
        }
        check(defaults.damagedCopy().has_value() == !decoded->dropped.empty());
        if (defaults.damagedCopy()) check(contents(*defaults.damagedCopy()) == bytes);
        check(defaults.keys().size() == decoded->values.size());
        for (const auto& [key, value] : decoded->values) {
            const auto stored = defaults.persistentObject(key);
            check(stored && *stored == value);
        }
    }
    // A file that had to be rewritten without its bad entries reads back clean and whole.
    if (!decoded->dropped.empty()) {
        const auto again = ondrel::decodeDefaultsDocument(contents(file));
        check(again && again->dropped.empty() && again->values == decoded->values);
    }
    const auto reread =
        ondrel::decodeDefaultsDocument(ondrel::encodeDefaultsDocument(decoded->values));
    check(reread && reread->dropped.empty() && reread->values == decoded->values);
    return 0;
}
