// Replays every kept fuzz input (seeds and the inputs that once crashed)
// through the entries the fuzz targets drive.
#include "lwizard/spi/fuzz/entries.h"
#include "lwizard/spi/spi_testing.h"

#include <filesystem>

namespace {

using spitest::SpiTree;

TEST_F(SpiTree, FuzzInputsReplay) {
    // The inputs live beside this file in the source tree.
    const char* source = std::getenv("LWZ_SOURCE_DIR");
    const std::filesystem::path fuzz = source
                                           ? std::filesystem::path(source) / "lwizard/spi/fuzz"
                                           : std::filesystem::path(__FILE__).parent_path() / "fuzz";
    if (!std::filesystem::is_directory(fuzz))
        GTEST_SKIP() << "no " << fuzz;
    struct Target {
        const char* name;
        void (*entry)(const std::uint8_t*, std::size_t);
    } targets[] = {
        {"project", spifuzz::ReadProject},
        {"expand", spifuzz::Expand},
        {"qla", spifuzz::ReadLibraryMap},
    };
    int replayed = 0;
    for (const Target& t : targets) {
        for (const char* kind : {"corpus", "regress"}) {
            std::error_code ec;
            for (const auto& entry :
                 std::filesystem::directory_iterator(fuzz / kind / t.name, ec)) {
                if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.')
                    continue;
                SCOPED_TRACE(entry.path().string());
                std::string data = port::testing::ReadAll(entry.path().string());
                t.entry(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
                ++replayed;
            }
        }
    }
    EXPECT_GT(replayed, 0);
}

} // namespace
