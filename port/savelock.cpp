#include "port/savelock.h"

#include "port/file.h"
#include "port/os.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace port::savelock {

namespace {

port::Env* env() {
    return port::Env::Current();
}

// ---- the saves of this process that have not ended, as the signal handler
// sees them. Fixed storage: the handler may neither allocate nor lock. A save
// whose lock name does not fit, or one beyond the last slot, runs without the
// signal cleanup; its lock file is still found stale by the next save.
struct Slot {
    std::atomic<int> fd{-1}; // -1: free
    pid_t pid = 0;           // the process that took it (not a forked child)
    char path[PATH_MAX];
};
constexpr int kSlots = 16;
Slot g_slots[kSlots];
std::mutex g_mutex; // registration only; the handler reads without it

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3]; // what each signal did before our handler
volatile sig_atomic_t g_inHandler = 0;

// Removes the lock file of every live slot of this process whose name still
// names its file. Async-signal-safe.
void RemoveRegistered() {
    const pid_t self = ::getpid();
    for (Slot& slot : g_slots) {
        int fd = slot.fd.load(std::memory_order_acquire);
        if (fd < 0 || slot.pid != self)
            continue;
        struct stat open, named;
        if (::fstat(fd, &open) == 0 && ::stat(slot.path, &named) == 0 &&
            open.st_dev == named.st_dev && open.st_ino == named.st_ino)
            (void)::unlink(slot.path); // nothing more can be done in a handler
    }
}

int SignalIndex(int sig) {
    for (int i = 0; i < 3; ++i)
        if (kSignals[i] == sig)
            return i;
    return -1;
}

extern "C" void OnSignal(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    RemoveRegistered();
    const int i = SignalIndex(sig);
    const struct sigaction* previous = i >= 0 ? &g_previous[i] : nullptr;
    // An earlier handler that leads back here would loop: end as the signal
    // ends a process by default instead.
    const bool reentered = g_inHandler != 0;
    if (!reentered && previous && (previous->sa_flags & SA_SIGINFO) && previous->sa_sigaction) {
        g_inHandler = 1;
        previous->sa_sigaction(sig, info, context);
        g_inHandler = 0;
    } else if (!reentered && previous && !(previous->sa_flags & SA_SIGINFO) &&
               previous->sa_handler != SIG_DFL && previous->sa_handler != SIG_IGN) {
        g_inHandler = 1;
        previous->sa_handler(sig);
        g_inHandler = 0;
    } else {
        struct sigaction dfl;
        std::memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        (void)::sigaction(sig, &dfl, nullptr);
        sigset_t just;
        sigemptyset(&just);
        sigaddset(&just, sig);
        (void)::raise(sig);
        (void)::pthread_sigmask(SIG_UNBLOCK, &just, nullptr); // delivered here: the process ends
    }
    errno = savedErrno;
}

void RemoveAtExit() {
    RemoveRegistered();
}

// Puts the handler in front of whatever each signal does now (again, when
// someone installed another handler since), except where the signal is
// ignored. Under g_mutex.
void InstallHandlers() {
    static bool atExit = false;
    if (!atExit)
        atExit = std::atexit(RemoveAtExit) == 0;
    for (int i = 0; i < 3; ++i) {
        struct sigaction current;
        if (::sigaction(kSignals[i], nullptr, &current) != 0)
            continue;
        if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnSignal)
            continue;
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
            continue;
        struct sigaction ours;
        std::memset(&ours, 0, sizeof ours);
        ours.sa_sigaction = OnSignal;
        ours.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&ours.sa_mask);
        for (int s : kSignals)
            sigaddset(&ours.sa_mask, s);
        // g_previous is read by the handler: fill it before the handler can run.
        g_previous[i] = current;
        (void)::sigaction(kSignals[i], &ours, nullptr); // valid arguments: cannot fail
    }
}

void Register(const std::string& name, int fd) {
    // By its full name: the handler may run after the current directory
    // changed.
    std::string lock;
    try {
        std::string cwd;
        lock = !port::path::IsAbsolute(name) && !port::GetCurrentDirectory(&cwd)
                   ? port::path::Join(cwd, name)
                   : name;
    } catch (const std::bad_alloc&) {
        return; // without memory the save runs without the signal cleanup
    }
    if (lock.size() >= PATH_MAX)
        return;
    std::lock_guard<std::mutex> guard(g_mutex);
    InstallHandlers();
    for (Slot& slot : g_slots) {
        if (slot.fd.load(std::memory_order_relaxed) >= 0)
            continue;
        std::memcpy(slot.path, lock.c_str(), lock.size() + 1);
        slot.pid = ::getpid();
        slot.fd.store(fd, std::memory_order_release);
        return;
    }
}

void Unregister(int fd) {
    std::lock_guard<std::mutex> guard(g_mutex);
    for (Slot& slot : g_slots)
        if (slot.fd.load(std::memory_order_relaxed) == fd && slot.pid == ::getpid())
            slot.fd.store(-1, std::memory_order_release);
}

// Blocks the three signals on this thread for its life, so that the handler
// cannot run between a check of the lock's name and the rename or removal.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kSignals)
            sigaddset(&set, s);
        (void)::pthread_sigmask(SIG_BLOCK, &set, &m_old); // cannot fail with a valid set
    }
    ~SignalsHeld() { (void)::pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_old;
};

// Whether `path` names the file open on fd.
bool Names(const std::string& path, int fd) {
    port::FileStat open, named;
    return !env()->StatFile(fd, &open) && !env()->LinkStat(path, &named) &&
           open.device == named.device && open.inode == named.inode;
}

void CloseQuietly(int fd) {
    (void)env()->CloseFile(fd); // only read, or being given up: nothing to report
}

} // namespace

std::error_code Take(const std::string& lock, int oflags, int* fd) {
    // A few rounds: a stale lock removed here may be taken by another save
    // before this one creates its own.
    for (int round = 0; round < 3; ++round) {
        int own = -1;
        std::error_code ec;
        {
            // A signal between the creation and the registration would leave
            // the new lock file behind: it waits until the file is known.
            SignalsHeld held;
            ec = env()->OpenFile(lock, oflags | O_CREAT | O_EXCL, 0666, &own);
            if (!ec && !env()->TryLockFile(own) && Names(lock, own))
                Register(lock, own);
            else if (!ec) {
                // Another save took the fresh file for a stale one before the
                // advisory lock was on it; then it is theirs to remove.
                CloseQuietly(own);
                return port::ErrnoCode(EEXIST);
            }
        }
        if (!ec) {
            *fd = own;
            return {};
        }
        if (ec.value() != EEXIST)
            return ec;

        int old = -1;
        ec = env()->OpenFile(lock, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, &old);
        if (ec) {
            if (ec.value() == ENOENT)
                continue; // its save just ended
            return port::ErrnoCode(EEXIST);
        }
        port::FileStat st;
        if (env()->StatFile(old, &st) || !st.isRegular || env()->TryLockFile(old)) {
            // Held by a save that runs, or not a lock file at all.
            CloseQuietly(old);
            return port::ErrnoCode(EEXIST);
        }
        if (!Names(lock, old)) {
            CloseQuietly(old);
            continue;
        }
        ec = env()->Unlink(lock);
        CloseQuietly(old);
        if (ec)
            return port::ErrnoCode(EEXIST);
        std::fprintf(stderr, "Removed the stale lock file \"%s\" of a save that did not finish.\n",
                     lock.c_str());
        std::fflush(stderr);
    }
    return port::ErrnoCode(EEXIST);
}

std::error_code Finish(int fd, const std::string& lock, const std::string* target) {
    SignalsHeld held;
    std::error_code ec;
    if (!Names(lock, fd))
        ec = port::ErrnoCode(ENOENT);
    else if (target)
        ec = env()->Rename(lock, *target);
    else
        ec = env()->Unlink(lock);
    if (!ec || !target)
        Unregister(fd);
    return ec;
}

} // namespace port::savelock
