// SpiLineFeed: the lines of a large project file read and split on threads
// of their own, so that the loader, on the calling thread, only has to look
// their directives up and store them.
//
// The file is read from the descriptor's position into one buffer, which is
// cut into chunks of kChunk bytes; the lines that start in a chunk are split
// by whichever thread takes the chunk. The feed's threads read and split
// ahead; the loader, rather than wait for them, reads and splits a chunk
// nobody has taken yet (a new thread may take a while to be running, and on
// a machine with few processors the loader is the faster side). Lines come
// out in file order, cut exactly as CSpiFile::NextLine cuts them; each plain
// directive line (see SplitPlainLine) also comes with its name, its name
// hash and its values, already laid out as a value block holds them. The
// threads never wait for the loader. When reading stops before the end of
// the file (a read error, the file grown past what was expected, the loader
// done early), the bytes read after the last line handed out are given
// back, and the descriptor stands right behind them, so that reading can go
// on in the usual way.
#pragma once

#include "port/os.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

class SpiNameIndex;

namespace spi_detail {

// Values a plain line may have; a line with more is read in the usual way.
constexpr std::size_t kPlainValues = 32;

// Name and values of a plain directive line, as views into `line`: an
// unquoted name, a blank, values that all close their quotes, blanks as the
// only white space inside, no continuation mark, at most 128 bytes between
// the outer white space, at most `cap` values. FALSE, with nothing set, for
// any other line. `doubleQuoted` is set when a value is in double quotes,
// never reset; `hash` is the name's SpiNameHash. With `index`, the slot the
// name is looked up in is fetched while the values are taken.
bool SplitPlainLine(std::string_view line, std::string_view& name, std::string_view* values,
                    std::size_t cap, std::size_t& count, bool& doubleQuoted, std::uint32_t& hash,
                    const SpiNameIndex* index = nullptr);

// The values laid out in `items` (each a 4-byte length and the bytes) as
// views into it.
inline void ViewItems(std::string_view items, std::string_view* values) {
    for (std::size_t at = 0; at < items.size(); ++values) {
        std::uint32_t n;
        std::memcpy(&n, items.data() + at, sizeof n);
        *values = items.substr(at + sizeof n, n);
        at += sizeof n + n;
    }
}

} // namespace spi_detail

// What a feed's loader waits for: the splitters' progress. Notify after
// publishing; a waiter takes the Epoch before it looks at what is
// published, and Wait returns once the epoch has moved (after a short spin,
// it sleeps on a condition variable).
class SpiFeedSignal {
public:
    std::uint32_t Epoch() const { return m_epoch.load(std::memory_order_seq_cst); }
    void Notify();
    // `spins` counts the calls of one wait; it is reset when the wait sleeps.
    void Wait(std::uint32_t epoch, unsigned& spins);

private:
    std::atomic<std::uint32_t> m_epoch{0};
    std::atomic<unsigned> m_waiters{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

// One line of the feed (left uninitialised in bulk: the splitter sets every
// field it hands out).
struct SpiFedLine {
    static constexpr std::uint8_t kNotPlain = 0xff;
    std::uint32_t start; // offset of the line in the feed's text
    std::uint32_t size;  // without its line end
    std::uint32_t name;  // offset of the name of a plain line
    std::uint32_t items; // offset of its values in the block's bytes
    std::uint32_t hash;  // SpiNameHash of the name of a plain line
    std::uint16_t itemsSize;
    std::uint8_t count; // values of a plain line, or kNotPlain
    std::uint8_t nameSize;
    std::uint8_t end; // bytes of the line end: 0 (a last line), 1 or 2
    bool doubleQuoted;
};

class SpiLineFeed {
public:
    // Files smaller than this are read in the usual way: starting threads
    // costs more than it saves.
    static constexpr std::uint64_t kDefaultThreshold = 256 * 1024;

    // Starts reading `fd` through `env`, from its position, where `size`
    // bytes are expected to be left (more are read the usual way), and
    // splitting on `threads` threads of the pool.
    SpiLineFeed(port::Env* env, int fd, std::uint64_t size, unsigned threads = Threads());
    // Stops the feed's work on the pool's threads.
    ~SpiLineFeed();
    SpiLineFeed(const SpiLineFeed&) = delete;
    SpiLineFeed& operator=(const SpiLineFeed&) = delete;

    // The next line, as CSpiFile::NextLine gives it, and its split; both stay
    // valid until the next call. FALSE when the feed has no more lines.
    bool Next(std::string_view& line, const SpiFedLine*& fed);
    // The name of plain line `fed`, and its values as a value block lays
    // them out (each a 4-byte length and the bytes), for the last line given
    // (by Next or Skip).
    std::string_view Name(const SpiFedLine& fed) const {
        return {m_text.get() + fed.name, fed.nameSize};
    }
    std::string_view Items(const SpiFedLine& fed) const {
        return {m_head->bytes + fed.items, fed.itemsSize};
    }
    // The next line when it is split already, without taking it; null
    // otherwise (Next then waits for it).
    const SpiFedLine* Peek() const {
        return m_head && m_pos < m_known ? &m_head->lines[m_pos] : nullptr;
    }
    // Takes the line Peek gave, as Next would.
    void Skip() {
        const SpiFedLine& f = m_head->lines[m_pos++];
        m_consumed = f.start + f.size + f.end;
    }
    // The line `k` lines after the last one given, when it is split already
    // and in the same block; null otherwise.
    const SpiFedLine* Ahead(std::uint32_t k) const {
        return m_head && m_pos - 1 + k < m_known ? &m_head->lines[m_pos - 1 + k] : nullptr;
    }
    // Stops the threads and returns the bytes read after the last line
    // given; they stay valid for the feed's life.
    std::string_view Stop();

    // Whether a file with `size` bytes left to read is worth a feed: large
    // enough, and a second processor to split it on.
    static bool Worth(std::uint64_t size);
    // Threads a feed splits on by default: one per spare processor, up to 3
    // (a pool keeps them from one feed to the next).
    static unsigned Threads();
    // For tests: the smallest file that gets a feed, and the threads it
    // splits on (0: Threads' own choice); each returns the previous one.
    static std::uint64_t SetThreshold(std::uint64_t threshold);
    static unsigned SetThreads(unsigned threads);
    // Stops the pool's threads and joins them (what unloading the library
    // does); a later feed starts them again. Feeds still reading finish on
    // their loader's thread. PoolThreads: the threads the pool has now.
    static void StopThreads();
    static std::size_t PoolThreads();

    static constexpr std::size_t kChunk = 64 * 1024;

private:
    struct Block {
        static constexpr std::uint32_t kLines = 1024;
        static constexpr std::uint32_t kBytes = 96 * 1024;
        SpiFedLine lines[kLines];
        char bytes[kBytes];
        std::uint32_t usedBytes = 0; // splitter side
        Block* next = nullptr;       // set before `done`
        std::atomic<std::uint32_t> ready{0};
        std::atomic<bool> done{false}; // no line is added any more
    };
    struct Chunk {
        std::atomic<Block*> first{nullptr}; // set by its splitter
    };
    // A splitting thread's block being filled and room for one line's values.
    struct Out {
        Block* block = nullptr;
        std::uint32_t filled = 0;
        std::string_view values[spi_detail::kPlainValues];
    };

    friend class SpiFeedPool;
    // What a pool thread does for the feed: job 0 reads (and splits), the
    // others split.
    void RunJob(unsigned role) noexcept;
    void Read() noexcept;
    void Split() noexcept;
    // One more read of the file, by whichever thread comes first (the
    // others wait for it); FALSE when reading is over.
    bool ReadMore();
    // Takes the next chunk if every line that starts in it is read whole
    // (or reading is over) and splits it; FALSE when there was none.
    bool SplitReadyChunk(Out& out);
    void SplitChunk(std::size_t k, Out& out) noexcept;
    // The loader, instead of waiting, splits the next chunk nobody has
    // taken; FALSE when there is none.
    bool HelpSplit();
    void AddLine(Out& out, std::size_t start, std::size_t size, std::uint8_t end);
    // Bytes read so far; `over` once reading has ended.
    std::size_t ReadSoFar(bool& over) const {
        over = m_readOver.load(std::memory_order_acquire);
        return m_read.load(std::memory_order_acquire);
    }

    port::Env* m_env;
    int m_fd;
    std::size_t m_capacity; // bytes the text has room for
    std::unique_ptr<char[]> m_text;
    std::size_t m_chunks;
    std::unique_ptr<Chunk[]> m_chunk;
    std::atomic<bool> m_stop{false};
    std::mutex m_reading;               // held for a read of the file
    std::atomic<std::size_t> m_read{0}; // bytes read so far
    std::atomic<bool> m_readOver{false};
    std::atomic<bool> m_end{false};    // reading found the end of the file
    std::atomic<bool> m_failed{false}; // a splitter ran out of memory
    unsigned m_threadCount;
    std::atomic<std::size_t> m_nextChunk{0};
    // Loader side.
    std::size_t m_current = 0; // the chunk being consumed
    Block* m_head = nullptr;   // the block being consumed
    std::uint32_t m_pos = 0;
    std::uint32_t m_known = 0;
    std::size_t m_consumed = 0; // offset after the last line given
    std::unique_ptr<Out> m_out; // for a chunk the loader splits itself
    SpiFeedSignal m_progress;   // lines published, reading over, a job done
    unsigned m_running = 0;     // pool threads working for the feed (under the pool's lock)
};
