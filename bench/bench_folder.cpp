/*
 * Chooses the folder once, on the first call, and keeps it in a static whose destructor cleans up.
 */
#include "bench/bench_folder.h"

#include <cstdlib>
#include <filesystem>

namespace {

struct BenchScratch {
    std::string folder;
    bool keep = false;
    ~BenchScratch() {
        // With an error_code a failed removal is not thrown; an exception leaving a destructor
        // would end the program.
        std::error_code ignored;
        if (!keep) std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace

const std::string& BenchFolder() {
    static const BenchScratch scratch = [] {
        if (const char* given = std::getenv("QEV_BENCH_DIR"); given && *given) {
            std::filesystem::create_directories(given);
            return BenchScratch{std::string(given) + "/", true};
        }
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qev-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        // Constructed directly in the static: a destroyed temporary would delete the new folder.
        return BenchScratch{pattern + "/", false};
    }();
    return scratch.folder;
}
