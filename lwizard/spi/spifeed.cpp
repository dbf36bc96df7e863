#include "lwizard/spi/spifeed.h"

#include "lwizard/spi/spivalues.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <thread>
#include <vector>

#include <sched.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr std::size_t kStep = 256 * 1024; // bytes read at a time
constexpr std::uint32_t kPublishEvery = 32;
// The most bytes the values of one plain line take in a block.
constexpr std::size_t kMaxItems = 4 * spi_detail::kPlainValues + 128;

// The processors this process may run on.
unsigned Processors() {
    static const unsigned n = [] {
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            return static_cast<unsigned>(CPU_COUNT(&set));
        return std::thread::hardware_concurrency();
    }();
    return n;
}

// Without a second processor a feed would only take turns with the loader.
std::atomic<std::uint64_t>& Threshold() {
    static std::atomic<std::uint64_t> threshold{Processors() > 1
                                                    ? SpiLineFeed::kDefaultThreshold
                                                    : std::numeric_limits<std::uint64_t>::max()};
    return threshold;
}

// The threads a feed asks for when a test set them (0: Threads' own choice).
std::atomic<unsigned> g_threads{0};

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// How long a wait spins before it blocks: a few microseconds, about what
// the next published lines take to come.
constexpr unsigned kSpins = 256;

} // namespace

void SpiFeedSignal::Notify() {
    m_epoch.fetch_add(1, std::memory_order_seq_cst);
    // A waiter counts itself before it looks at the epoch under the lock:
    // either it sees the new epoch, or it is counted here and woken.
    if (m_waiters.load(std::memory_order_seq_cst) == 0)
        return;
    std::lock_guard<std::mutex> hold(m_mutex);
    m_wake.notify_all();
}

void SpiFeedSignal::Wait(std::uint32_t epoch, unsigned& spins) {
    if (++spins < kSpins) {
        Pause();
        return;
    }
    m_waiters.fetch_add(1, std::memory_order_seq_cst);
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_wake.wait(hold, [&] { return m_epoch.load(std::memory_order_seq_cst) != epoch; });
    }
    m_waiters.fetch_sub(1, std::memory_order_relaxed);
    spins = 0;
}

// Threads that read and split for feeds, kept from one feed to the next:
// starting a thread costs tens of microseconds, and a new one may take
// milliseconds to be running, while a project opens its files one after the
// other. An idle thread sleeps on the pool's condition variable. No feed
// depends on the pool to finish: the loader does what no thread has taken,
// and a feed takes back what no thread has begun when it stops. The pool's
// threads are stopped and joined when the library goes (its static objects
// are destroyed at dlclose or at the end of the process) or on Shutdown.
class SpiFeedPool {
public:
    static constexpr unsigned kMaxThreads = 3;

    static SpiFeedPool& Instance() {
        static SpiFeedPool pool;
        return pool;
    }
    ~SpiFeedPool() { Shutdown(); }

    // Has jobs 0 to roles - 1 of `feed` run (see SpiLineFeed::RunJob).
    void Post(SpiLineFeed* feed, unsigned roles) {
        roles = std::min(roles, kMaxThreads);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            try {
                for (unsigned role = 0; role < roles; ++role)
                    m_jobs.push_back({feed, role});
            } catch (...) {
                std::erase_if(m_jobs, [feed](const Job& job) { return job.feed == feed; });
                throw;
            }
            while (!m_quit && m_threads.size() < roles) {
                try {
                    m_threads.emplace_back(&SpiFeedPool::Work, this);
                } catch (...) {
                    break; // the threads there are do the jobs in turn
                }
            }
        }
        m_wake.notify_all();
    }

    // Takes back the jobs of `feed` no thread has begun and waits until no
    // thread works for it any more; the feed is not touched by the pool after.
    void Finish(SpiLineFeed* feed) {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::erase_if(m_jobs, [feed](const Job& job) { return job.feed == feed; });
        m_finished.wait(lock, [feed] { return feed->m_running == 0; });
    }

    // Stops the threads and joins them; jobs not begun stay for the feeds'
    // own threads (see Finish). Later feeds start threads anew.
    void Shutdown() {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
            threads.swap(m_threads);
        }
        m_wake.notify_all();
        for (std::thread& t : threads)
            t.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = false;
    }

    std::size_t ThreadCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads.size();
    }

private:
    struct Job {
        SpiLineFeed* feed;
        unsigned role;
    };
    SpiFeedPool() = default;

    void Work() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
            if (m_quit)
                return;
            const Job job = m_jobs.front();
            m_jobs.pop_front();
            ++job.feed->m_running;
            lock.unlock();
            job.feed->RunJob(job.role);
            lock.lock();
            if (--job.feed->m_running == 0)
                m_finished.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;     // a job was posted, or the pool stops
    std::condition_variable m_finished; // a feed's last running job ended
    std::deque<Job> m_jobs;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

SpiLineFeed::SpiLineFeed(port::Env* env, int fd, std::uint64_t size, unsigned threads)
    : m_env(env), m_fd(fd), m_capacity(static_cast<std::size_t>(size) + 1),
      m_text(new char[m_capacity]), m_chunks((m_capacity + kChunk - 1) / kChunk),
      m_chunk(new Chunk[m_chunks]), m_threadCount(std::max(threads, 1u)) {
    SpiFeedPool::Instance().Post(this, m_threadCount);
}

void SpiLineFeed::RunJob(unsigned role) noexcept {
    if (role == 0)
        Read();
    else
        Split();
    // The loader may wait for this job's lines; the feed is not touched
    // after the pool has counted the job out.
    m_progress.Notify();
}

void SpiLineFeed::StopThreads() {
    SpiFeedPool::Instance().Shutdown();
}

std::size_t SpiLineFeed::PoolThreads() {
    return SpiFeedPool::Instance().ThreadCount();
}

SpiLineFeed::~SpiLineFeed() {
    (void)Stop(); // the bytes left over are of no use to anyone now
    for (std::size_t c = m_current; c < m_chunks; ++c) {
        Block* b = c == m_current && m_head ? m_head : m_chunk[c].first.load();
        while (b) {
            Block* next = b->next;
            delete b;
            b = next;
        }
    }
}

bool SpiLineFeed::Worth(std::uint64_t size) {
    // Offsets into the text are 32 bits wide.
    return size >= Threshold().load(std::memory_order_relaxed) &&
           size < std::numeric_limits<std::uint32_t>::max() - 1;
}

unsigned SpiLineFeed::Threads() {
    const unsigned set = g_threads.load(std::memory_order_relaxed);
    return set ? set : std::clamp(Processors(), 2u, 4u) - 1;
}

unsigned SpiLineFeed::SetThreads(unsigned threads) {
    return g_threads.exchange(threads);
}

std::uint64_t SpiLineFeed::SetThreshold(std::uint64_t threshold) {
    return Threshold().exchange(threshold);
}

bool SpiLineFeed::ReadMore() {
    // A thread that is reading holds the lock for one read: waiting for it
    // is waiting for the bytes it brings.
    std::lock_guard<std::mutex> lock(m_reading);
    if (m_readOver.load(std::memory_order_relaxed))
        return false;
    const std::size_t read = m_read.load(std::memory_order_relaxed);
    std::size_t got = 0;
    bool over = m_stop.load(std::memory_order_relaxed) || read == m_capacity;
    // A read error is left to the usual reading, which reports it at its
    // place.
    if (!over &&
        m_env->ReadFile(m_fd, m_text.get() + read, std::min(kStep, m_capacity - read), &got))
        over = true;
    if (over || got == 0) {
        m_end.store(!over, std::memory_order_relaxed);
        m_readOver.store(true, std::memory_order_release);
        m_progress.Notify();
        return false;
    }
    m_read.store(read + got, std::memory_order_release);
    return true;
}

void SpiLineFeed::Read() noexcept {
    // Alone, the reader splits what it has read between reads; with helpers
    // it reads everything first, so that they never wait long.
    const bool alone = m_threadCount == 1;
    Out out;
    while (ReadMore())
        if (alone)
            while (SplitReadyChunk(out)) {
            }
    Split();
}

void SpiLineFeed::Split() noexcept {
    Out out;
    while (!m_stop.load(std::memory_order_relaxed)) {
        const std::size_t k = m_nextChunk.fetch_add(1);
        if (k >= m_chunks)
            return;
        SplitChunk(k, out);
    }
}

bool SpiLineFeed::SplitReadyChunk(Out& out) {
    std::size_t k = m_nextChunk.load();
    if (k >= m_chunks)
        return false;
    bool over = false;
    const std::size_t have = ReadSoFar(over);
    const std::size_t last = (k + 1) * kChunk - 1; // the chunk's last byte
    if (!over && (have <= last || !std::memchr(m_text.get() + last, '\n', have - last)))
        return false;
    if (m_nextChunk.compare_exchange_strong(k, k + 1))
        SplitChunk(k, out);
    return true;
}

void SpiLineFeed::SplitChunk(std::size_t k, Out& out) noexcept {
    const char* const text = m_text.get();
    const std::size_t begin = k * kChunk, limit = begin + kChunk;
    bool over = false;
    std::size_t have = ReadSoFar(over);
    // TRUE when the bytes before `need` are read; FALSE when they never will be.
    auto waitFor = [&](std::size_t need) {
        while (have < need && !over && !m_stop.load(std::memory_order_relaxed)) {
            (void)ReadMore(); // reads, or waits for the thread that reads
            have = ReadSoFar(over);
        }
        return have >= need;
    };
    // The next "\n" at or after `at`, or null when reading ends without one.
    auto lineEnd = [&](std::size_t at) -> const char* {
        for (;;) {
            if (at < have)
                if (const void* nl = std::memchr(text + at, '\n', have - at))
                    return static_cast<const char*>(nl);
            at = std::max(at, have);
            if (!waitFor(at + 1))
                return nullptr;
        }
    };
    out.filled = 0;
    try {
        out.block = new Block;
    } catch (...) {
        m_failed.store(true, std::memory_order_release);
        m_progress.Notify();
        return;
    }
    m_chunk[k].first.store(out.block, std::memory_order_release);
    m_progress.Notify();
    try {
        // A line belongs to the chunk it starts in.
        std::size_t s = begin;
        if (k > 0) {
            const char* nl = lineEnd(begin - 1);
            s = nl ? static_cast<std::size_t>(nl - text) + 1 : limit;
        }
        while (s < limit) {
            const char* nl = lineEnd(s);
            if (!nl) {
                // The end of what can be read, without a line end: the last
                // line of the file, or left to the usual reading.
                if (m_end.load(std::memory_order_relaxed) && s < have)
                    AddLine(out, s, have - s, 0);
                break;
            }
            std::size_t n = static_cast<std::size_t>(nl - text) - s;
            std::uint8_t end = 1;
            if (n > 0 && text[s + n - 1] == '\r') {
                --n;
                end = 2;
            }
            AddLine(out, s, n, end);
            s += n + end;
        }
    } catch (...) {
        // Out of memory: the loader stops after the lines split so far.
        m_failed.store(true, std::memory_order_release);
    }
    out.block->ready.store(out.filled, std::memory_order_release);
    out.block->done.store(true, std::memory_order_release);
    m_progress.Notify();
}

void SpiLineFeed::AddLine(Out& out, std::size_t start, std::size_t size, std::uint8_t end) {
    using spi_detail::kPlainValues;
    if (out.filled == Block::kLines || out.block->usedBytes + kMaxItems > Block::kBytes) {
        auto* block = new Block;
        out.block->next = block;
        out.block->ready.store(out.filled, std::memory_order_release);
        out.block->done.store(true, std::memory_order_release);
        out.block = block;
        out.filled = 0;
        m_progress.Notify();
    }
    Block& b = *out.block;
    SpiFedLine& f = b.lines[out.filled];
    f.start = static_cast<std::uint32_t>(start);
    f.size = static_cast<std::uint32_t>(size);
    f.end = end;
    f.count = SpiFedLine::kNotPlain;
    std::string_view name;
    std::size_t count = 0;
    bool doubleQuoted = false;
    std::uint32_t hash = 0;
    if (spi_detail::SplitPlainLine(std::string_view(m_text.get() + start, size), name, out.values,
                                   kPlainValues, count, doubleQuoted, hash)) {
        f.name = static_cast<std::uint32_t>(name.data() - m_text.get());
        f.nameSize = static_cast<std::uint8_t>(name.size());
        f.hash = hash;
        f.count = static_cast<std::uint8_t>(count);
        f.doubleQuoted = doubleQuoted;
        f.items = b.usedBytes;
        char* at = b.bytes + b.usedBytes;
        for (std::size_t i = 0; i < count; ++i) {
            const auto n = static_cast<std::uint32_t>(out.values[i].size());
            std::memcpy(at, &n, sizeof n);
            spi_detail::CopyRun(at + sizeof n, out.values[i].data(), n);
            at += sizeof n + n;
        }
        f.itemsSize = static_cast<std::uint16_t>(at - (b.bytes + b.usedBytes));
        b.usedBytes = static_cast<std::uint32_t>(at - b.bytes);
    }
    if (++out.filled % kPublishEvery == 0) {
        b.ready.store(out.filled, std::memory_order_release);
        m_progress.Notify();
    }
}

bool SpiLineFeed::HelpSplit() {
    // Chunks are taken in order: when the one the loader waits for is not
    // taken yet, this is it; otherwise one further on, so that the loader's
    // time is not lost.
    std::size_t k = m_nextChunk.load();
    if (k >= m_chunks || m_failed.load(std::memory_order_relaxed))
        return false;
    try {
        if (!m_out)
            m_out = std::make_unique<Out>();
    } catch (...) {
        return false;
    }
    if (!m_nextChunk.compare_exchange_strong(k, k + 1))
        return false;
    SplitChunk(k, *m_out);
    return true;
}

bool SpiLineFeed::Next(std::string_view& line, const SpiFedLine*& fed) {
    unsigned spins = 0;
    for (;;) {
        // Taken before the state is looked at: whatever is published after
        // that look moves the epoch, and the wait below returns at once.
        const std::uint32_t epoch = m_progress.Epoch();
        if (m_pos < m_known) {
            const SpiFedLine& f = m_head->lines[m_pos++];
            line = std::string_view(m_text.get() + f.start, f.size);
            m_consumed = f.start + f.size + f.end;
            fed = &f;
            return true;
        }
        if (!m_head) {
            if (m_current >= m_chunks)
                return false;
            m_head = m_chunk[m_current].first.load(std::memory_order_acquire);
            if (!m_head) {
                if (m_failed.load(std::memory_order_acquire))
                    return false;
                if (!HelpSplit())
                    m_progress.Wait(epoch, spins);
                continue;
            }
            m_pos = m_known = 0;
            continue;
        }
        // `done` first: once it is seen, `ready` is final.
        const bool done = m_head->done.load(std::memory_order_acquire);
        m_known = m_head->ready.load(std::memory_order_acquire);
        if (m_pos < m_known)
            continue;
        if (!done) {
            if (!HelpSplit())
                m_progress.Wait(epoch, spins);
            continue;
        }
        Block* next = m_head->next;
        // A chunk cut short ends the feed; the rest is read the usual way.
        if (!next && m_failed.load(std::memory_order_acquire))
            return false;
        if (!next)
            ++m_current;
        delete m_head;
        m_head = next;
        m_pos = m_known = 0;
    }
}

std::string_view SpiLineFeed::Stop() {
    m_stop.store(true, std::memory_order_relaxed);
    SpiFeedPool::Instance().Finish(this);
    return std::string_view(m_text.get() + m_consumed,
                            m_read.load(std::memory_order_relaxed) - m_consumed);
}
