// Large files read a chunk of lines at a time: the model comes out as the
// line-by-line reading makes it, whatever falls on the ends of the read
// buffer.
#include "lwizard/spi/fuzz/entries.h"
#include "lwizard/spi/spi_testing.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

namespace {

using spitest::SpiTree;

// What the file class reads at a time.
constexpr std::size_t kBuffer = 64 * 1024;

// Appends filler and "\n" so that the line end falls on `at`.
void LineEndAt(std::string& text, std::size_t at, char fill = 'x') {
    text.append(at - text.size(), fill);
    text += '\n';
}

// `n` values, every third in quotes (every fifth of those in double quotes).
std::string ManyValues(int n) {
    std::string v;
    for (int i = 0; i < n; ++i)
        v += i % 3 ? " v" + std::to_string(i)
                   : (i % 5 ? " 'q " + std::to_string(i) + "'" : " \"d " + std::to_string(i) + "\"");
    return v;
}

// Sections whose lines end on and around the ends of the read buffers.
std::string AtBufferEnds() {
    std::string t = "START_P\n";
    for (std::size_t k = 1; k <= 8; ++k) {
        const std::size_t limit = k * kBuffer;
        const std::string plain = "plain_" + std::to_string(k) + " 'a b' \"c\" ";
        switch (k % 4) {
        case 0: // a plain line whose end is the buffer's last byte
            t += plain;
            LineEndAt(t, limit - 1, 'v');
            break;
        case 1: // ... the next buffer's first byte
            t += plain;
            LineEndAt(t, limit, 'v');
            break;
        case 2: // "\r\n" across the end
            t += plain;
            t.append(limit - 1 - t.size(), 'w');
            t += "\r\n";
            break;
        default: // a quote that closes in the next buffer
            t += plain + "'";
            t.append(limit + 3 - t.size(), 'q');
            t += "' z\n";
            break;
        }
        t += "after_" + std::to_string(k) + " x\n";
    }
    return t + "END_P\n";
}

// Reads end with an I/O error at byte `limit` of every file.
class ReadsFailAt : public port::EnvWrapper {
public:
    explicit ReadsFailAt(std::size_t limit) : EnvWrapper(port::Env::Default()), m_limit(limit) {}
    std::error_code ReadFile(int fd, void* buf, std::size_t n, std::size_t* got) override {
        const off_t pos = ::lseek(fd, 0, SEEK_CUR);
        if (pos >= static_cast<off_t>(m_limit)) {
            *got = 0;
            return std::error_code(EIO, std::generic_category());
        }
        return EnvWrapper::ReadFile(fd, buf, std::min(n, m_limit - static_cast<std::size_t>(pos)),
                                    got);
    }

private:
    std::size_t m_limit;
};

// What reading `path` at the project level ended with, and the model.
std::string Load(const std::string& path) {
    CSpiProject project;
    const std::string end = spifuzz::ReadInto(project, path, SPI_PROJECT);
    return end + "\n" + spifuzz::Dump(project);
}

TEST_F(SpiTree, LargeFilesLoadAlikeInOnePassAndLineByLine) {
    // Sections of every kind of line the grammar knows, repeated past a few
    // read buffers, so that lines of each kind cross a buffer's end.
    std::string body;
    for (int i = 0; body.size() < 5 * kBuffer; ++i) {
        const std::string p = "P" + std::to_string(i % 7);
        body += "{ section " + std::to_string(i) + " }\n\nSTART_" + p + "\n";
        body += "plain_" + std::to_string(i) + " one 'two three' \"four\"\n";
        body += "shared value_" + std::to_string(i) + "\n";
        body += "\ttabbed\tvalues here\n";
        body += "'quoted name' x\r\n";
        body += "continued a \\\n  b 'c d' \\\n e\n";
        body += "long " + std::string(300, 'l') + " " + std::string(i % 200, 'm') + "\n";
        body += "alone\nempty ''\n";
        // More values than a plain line takes at once: in one block, or
        // value by value when the line goes on.
        body += "many" + ManyValues(40 + i % 3) + "\n";
        body += "many_continued" + ManyValues(40) + " \\\n 'then' more\n";
        body += "END_" + p + "\n";
        if (i % 10 == 0)
            body +=
                "START_" + p + "_CONTROL_SETTINGS\nshared lock\nEND_" + p + "_CONTROL_SETTINGS\n";
    }
    struct Case {
        const char* what;
        std::string text;
        std::size_t failAt; // reads fail from this byte on
    } cases[] = {
        {"a whole file", body, 0},
        {"a missing quote near the end", body + "START_Q\nbad 'quote\nEND_Q\n", 0},
        {"a missing quote after many values",
         body + "START_Q\nbad" + ManyValues(50) + " 'quote\nEND_Q\n", 0},
        {"a line outside any section", body + "stray\n", 0},
        {"a section that does not end", body + "START_Q\nx y\n", 0},
        {"a read error in the third buffer", body, 2 * kBuffer + 1234},
        {"line ends at buffer ends", AtBufferEnds(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = tmp.Write("proj/big.cpm", c.text);
        auto load = [&](bool onePass) {
            const bool old = spi_detail::SetOnePassReading(onePass);
            std::string out;
            {
                ReadsFailAt failing(c.failAt);
                std::optional<port::ScopedEnv> scoped;
                if (c.failAt)
                    scoped.emplace(&failing);
                out = Load(path);
            }
            spi_detail::SetOnePassReading(old);
            return out;
        };
        const std::string lineByLine = load(false);
        if (c.failAt == 0 && c.text == body) {
            EXPECT_NE(lineByLine.find("\nP0 plain_0 2 dq | | | | | [one] [two three] [four] | | |\n"),
                      std::string::npos)
                << lineByLine.substr(0, 300);
        }
        // Classified 32 bytes at a time where the processor can, and 16.
        for (const bool wide : {true, false}) {
            SCOPED_TRACE(wide ? "32-byte compares" : "16-byte compares");
            const bool old = spi_detail::SetWideCompares(wide);
            const std::string onePass = load(true);
            spi_detail::SetWideCompares(old);
            ASSERT_EQ(onePass, lineByLine);
        }
    }
}

} // namespace
