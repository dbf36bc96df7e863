#include "lwizard/util/libutil.h"

#include "port/os.h"
#include "port/ui/msgbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr UINT kCopyingLibraryFiles = 60219; // "Copying library files:"

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

void ShowCreateDirectoryFailure(const CString& path) {
    CString text;
    text.Format("Error: Failed to create directory \"%s\"", path.GetString());
    AfxMessageBox(text, MB_OK);
}

// A temporary file of a copy: "." + NAME + ".lwz" + the copying process's
// id. *pid (when given) gets the id.
bool IsCopyTemporary(std::string_view name, int* pid = nullptr) {
    std::size_t digits = 0;
    while (digits < name.size() && name[name.size() - 1 - digits] >= '0' &&
           name[name.size() - 1 - digits] <= '9')
        ++digits;
    // ".", at least one character of NAME, ".lwz", 1 to 9 digits.
    if (digits == 0 || digits > 9 || name.size() < digits + 6 || name[0] != '.')
        return false;
    if (name.substr(name.size() - digits - 4, 4) != ".lwz")
        return false;
    if (pid) {
        int value = 0;
        for (char c : name.substr(name.size() - digits))
            value = value * 10 + (c - '0');
        *pid = value;
    }
    return true;
}

// Entries other than directories that no walk takes in: the vault's
// bookkeeping (the marker, the base record and their lock files) and the
// temporaries of copies.
bool IsLeftOut(const std::string& name) {
    const CString n(name);
    return n.CompareNoCase("VRCSROOT") == 0 || n.CompareNoCase("VRCSROOT.lock") == 0 ||
           n.CompareNoCase("VRCSROOT.base") == 0 || n.CompareNoCase("VRCSROOT.base.lock") == 0 ||
           IsCopyTemporary(name);
}

enum class ItemKind {
    File,    // a regular file
    Link,    // a symbolic link, taken as it is
    Special, // a FIFO, socket or device: never opened
    TooLong, // a path longer than the system takes: the walk stopped there
};

// One directory of a walk: its path below the root ("" for the root, else
// beginning with "/") and the index of its parent (-1 for the root).
struct WalkDir {
    std::string rel;
    int parent;
};

// Walks the tree at root (an OS path) depth first: each directory's entries
// in listing order (port::ListDirectory), a subdirectory's entries before
// the entries after it. Below the root no symbolic link is followed: a link
// is an item of its own, whatever it names, dangling or not. Names are kept
// as read and joined with "/". A directory that cannot be listed adds
// nothing. onItem(dir, path, kind) gets every item that is not left out
// (IsLeftOut), with the index of its directory in dirs; it returns false
// to stop. A path longer than the system takes is given as a TooLong item
// and ends the walk.
class TreeWalk {
public:
    explicit TreeWalk(std::string root) : m_root(std::move(root)) {}

    template <class OnItem> void Run(OnItem onItem) {
        if (m_root.empty())
            return;
        if (Enter(-1, std::string(), m_root) == Stop) {
            onItem(-1, m_root, ItemKind::TooLong);
            return;
        }
        while (!m_stack.empty()) {
            Frame& f = m_stack.back();
            if (f.next == f.entries.size()) {
                m_stack.pop_back();
                continue;
            }
            const port::DirEntry& e = f.entries[f.next++];
            if (e.name.empty() || e.name == "." || e.name == "..")
                continue;
            const int dir = f.dir;
            std::string path = f.path + "/" + e.name;
            mode_t type = e.type;
            port::FileStat st;
            if (type == 0) {
                if (port::LinkStat(port::AsIs(path), &st))
                    continue; // gone since it was listed
                type = st.mode & S_IFMT;
            }
            if (type != S_IFDIR && IsLeftOut(e.name))
                continue;
            if (path.size() >= PATH_MAX) {
                onItem(dir, path, ItemKind::TooLong);
                return;
            }
            if (type == S_IFDIR) {
                std::string rel = dirs[static_cast<std::size_t>(dir)].rel + "/" + e.name;
                if (Enter(dir, std::move(rel), path) == Stop) { // f is gone now
                    onItem(dir, path, ItemKind::TooLong);
                    return;
                }
                continue;
            }
            ItemKind kind = type == S_IFREG   ? ItemKind::File
                            : type == S_IFLNK ? ItemKind::Link
                                              : ItemKind::Special;
            if (!onItem(dir, path, kind))
                return;
        }
    }

    std::vector<WalkDir> dirs;

private:
    enum Result { Go, Stop };
    struct Frame {
        int dir;
        std::string path;
        std::vector<port::DirEntry> entries;
        std::size_t next = 0;
    };

    Result Enter(int parent, std::string rel, const std::string& path) {
        std::vector<port::DirEntry> entries;
        std::error_code ec = port::ListDirectory(port::AsIs(path + "/*"), &entries);
        if (ec == std::errc::filename_too_long)
            return Stop;
        if (ec)
            return Go; // a directory that cannot be listed adds nothing
        dirs.push_back({std::move(rel), parent});
        m_stack.push_back({static_cast<int>(dirs.size() - 1), path, std::move(entries)});
        return Go;
    }

    std::string m_root;
    std::vector<Frame> m_stack;
};

// ---- the copy.

// Copies of fewer items than this are made on the calling thread alone.
constexpr std::size_t kParallelFrom = 32;
// At most this many threads copy files.
constexpr int kMaxCopyThreads = 8;

struct CopyItem {
    std::string rel; // the path below the root, beginning with "/"
    int dir;         // index of its directory in the walk's dirs
    ItemKind kind;
};

// What copying one item left.
struct ItemResult {
    std::error_code ec;
    bool made = false; // the copy made the destination itself (new file or link)
    std::string temp;  // the new contents wait here to be renamed over the destination
};

// Copies a tree as LwzCopyLibrary describes. The items are copied in list
// order on this thread, or, for larger trees on a machine with more than one
// processor, by several threads at once: this thread makes the directories
// in list order ahead of them and then takes the results in list order,
// showing each item's progress, renaming replaced files into place and
// stopping at the first failure. What threads copied beyond that failure is
// removed again, so that the tree ends as the copy in order leaves it.
class LibraryCopy {
public:
    LibraryCopy(const CString& from, const CString& to, LwzCopyProgress showProgress)
        : m_fromOs(port::path::ConvertToSlash(from.str())), m_walk(m_fromOs), m_toShown(to),
          m_toOs(port::path::ConvertToSlash(to.str())), m_showProgress(showProgress),
          m_pid(port::GetCurrentProcessId()), m_pidText(std::to_string(m_pid)) {
        if (!m_progressText.LoadString(kCopyingLibraryFiles))
            m_progressText = "Copying library files:";
    }

    bool Run() {
        m_walk.Run([this](int dir, const std::string& path, ItemKind kind) {
            std::string rel = path.size() > m_fromOs.size() ? path.substr(m_fromOs.size()) : "";
            m_items.push_back({std::move(rel), dir, kind});
            return kind == ItemKind::File || kind == ItemKind::Link;
        });
        if (m_items.empty())
            return true;
        if (m_items.front().dir < 0)
            return false; // the source's own path is too long
        m_dirState.resize(m_walk.dirs.size());
        int threads = std::min(port::AvailableProcessors(), kMaxCopyThreads);
        if (threads > 1 && m_items.size() >= kParallelFrom)
            return RunInParallel(threads);
        return RunInOrder();
    }

private:
    struct DirState {
        bool tried = false;
        bool ok = false;
        bool created = false;    // made by this copy
        std::size_t forItem = 0; // the item it was made for
    };

    // One item's result, handed from a copying thread to this one.
    struct Slot {
        std::atomic<bool> done{false};
        ItemResult result;
    };

    static bool Copyable(const CopyItem& item) {
        return item.kind == ItemKind::File || item.kind == ItemKind::Link;
    }

    std::string Source(const CopyItem& item) const { return m_fromOs + item.rel; }
    // to + "/" + rel: rel keeps its own "/", so the joint is doubled.
    std::string Destination(const CopyItem& item) const { return m_toOs + "/" + item.rel; }
    std::string DirPath(int dir) const {
        return m_toOs + "/" + m_walk.dirs[static_cast<std::size_t>(dir)].rel;
    }

    void ShowProgress(const CopyItem& item) {
        if (m_showProgress)
            m_showProgress(m_progressText + ": " + CString(item.rel));
    }

    // The directory of item k below the target, made when missing (parents
    // first). The root may be a link to a directory and is made with every
    // missing parent; below it a directory must be one itself, not a link.
    bool MakeDirectory(int dir, std::size_t k) {
        std::vector<int> chain;
        for (int d = dir; d >= 0 && !m_dirState[static_cast<std::size_t>(d)].tried;
             d = m_walk.dirs[static_cast<std::size_t>(d)].parent)
            chain.push_back(d);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const int d = *it;
            DirState& state = m_dirState[static_cast<std::size_t>(d)];
            const int parent = m_walk.dirs[static_cast<std::size_t>(d)].parent;
            state.tried = true;
            if (parent >= 0 && !m_dirState[static_cast<std::size_t>(parent)].ok)
                continue; // stays not ok
            const std::string path = DirPath(d);
            std::error_code ec = port::CreateDirectory(port::AsIs(path));
            bool existed = false;
            if (!ec) {
                state.created = parent >= 0; // the root is never taken back
                state.forItem = k;
                if (state.created)
                    m_madeDirs.push_back(d);
                state.ok = true;
            } else if (parent < 0) {
                existed = ec == std::errc::file_exists && port::IsDirectory(port::AsIs(path));
                if (!existed) {
                    LwzCreateDirectoryLevels(m_toShown);
                    state.ok = port::IsDirectory(port::AsIs(path));
                }
            } else {
                port::FileStat st;
                existed = ec == std::errc::file_exists && !port::LinkStat(port::AsIs(path), &st) &&
                          st.isDirectory;
            }
            if (existed) {
                state.ok = true;
                RemoveStaleTemporaries(path);
            }
        }
        return m_dirState[static_cast<std::size_t>(dir)].ok;
    }

    void ShowDirectoryFailure(int dir) {
        ShowCreateDirectoryFailure(m_toShown + "/" +
                                   CString(m_walk.dirs[static_cast<std::size_t>(dir)].rel));
    }

    // Removes the temporaries that copies by processes that no longer run
    // left in dir (killed in the middle of a file).
    void RemoveStaleTemporaries(const std::string& dir) {
        port::Env* env = port::Env::Current();
        std::vector<port::DirEntry> entries;
        if (env->ReadDirectory(dir, &entries))
            return; // nothing to clean where nothing can be seen
        for (const port::DirEntry& e : entries) {
            int pid = 0;
            if (e.type != S_IFDIR && IsCopyTemporary(e.name, &pid) && pid != m_pid &&
                !port::ProcessExists(pid))
                (void)env->Unlink(dir + "/" + e.name); // one that cannot go stays left out
        }
    }

    // "." + the destination's name + ".lwz" + the process id, beside it.
    std::string TemporaryFor(const std::string& dest) const {
        std::size_t slash = dest.rfind('/');
        return dest.substr(0, slash + 1) + "." + dest.substr(slash + 1) + ".lwz" + m_pidText;
    }

    // Whether dest, which exists, may be replaced: not a directory, and a
    // regular file only when this user may write it (a file a check-in made
    // read-only is not replaced). A link is replaced itself.
    static std::error_code CheckReplaceable(const std::string& dest) {
        port::FileStat st;
        if (port::LinkStat(port::AsIs(dest), &st))
            return {}; // gone meanwhile: the rename puts the copy there
        if (st.isDirectory)
            return port::ErrnoCode(EISDIR);
        if (st.isRegular && port::Env::Current()->Access(dest, W_OK))
            return port::ErrnoCode(EACCES);
        return {};
    }

    // Makes the item at path: a copy of the file, or a link with the same text.
    static std::error_code MakeItem(const CopyItem& item, const std::string& source,
                                    const std::string& linkText, const std::string& path,
                                    bool* made) {
        port::Env* env = port::Env::Current();
        if (item.kind == ItemKind::Link) {
            std::error_code ec = env->MakeLink(linkText, path);
            *made = !ec;
            return ec;
        }
        return env->CopyToNewFile(source, path, made);
    }

    // Copies one item. A new destination is written in place; an existing
    // one gets the copy in a temporary file beside it, which the caller
    // renames over it. Nothing half-written stays behind a failure.
    ItemResult CopyOne(const CopyItem& item) const {
        ItemResult r;
        port::Env* env = port::Env::Current();
        const std::string source = Source(item);
        const std::string dest = Destination(item);
        std::string linkText;
        if (item.kind == ItemKind::Link) {
            if ((r.ec = env->ReadLink(source, &linkText)))
                return r;
        }
        bool made = false;
        r.ec = MakeItem(item, source, linkText, dest, &made);
        if (!r.ec) {
            r.made = true;
            return r;
        }
        if (made) {
            (void)env->Unlink(dest); // the copy's own failure counts
            return r;
        }
        if (r.ec != std::errc::file_exists)
            return r;
        if ((r.ec = CheckReplaceable(dest)))
            return r;
        std::string temp = TemporaryFor(dest);
        r.ec = MakeItem(item, source, linkText, temp, &made);
        if (r.ec == std::errc::file_exists && !made) {
            // Left by an earlier process with this id: replaced, never
            // written through.
            (void)env->Unlink(temp);
            r.ec = MakeItem(item, source, linkText, temp, &made);
        }
        if (r.ec) {
            if (made)
                (void)env->Unlink(temp);
            return r;
        }
        r.temp = std::move(temp);
        return r;
    }

    // The last step of item k on this thread: the rename of a replacing copy.
    bool Finish(const CopyItem& item, ItemResult& r) {
        if (r.ec)
            return false;
        if (r.temp.empty())
            return true;
        if (port::Env::Current()->Rename(r.temp, Destination(item))) {
            (void)port::Env::Current()->Unlink(r.temp);
            r.temp.clear();
            return false;
        }
        r.temp.clear();
        return true;
    }

    bool RunInOrder() {
        for (const CopyItem& item : m_items) {
            if (!Copyable(item)) {
                ShowProgress(item);
                return false;
            }
            bool dirOk = MakeDirectory(item.dir, 0);
            if (!dirOk)
                ShowDirectoryFailure(item.dir);
            ShowProgress(item);
            if (!dirOk)
                return false;
            ItemResult r = CopyOne(item);
            if (!Finish(item, r))
                return false;
        }
        return true;
    }

    bool RunInParallel(int threads) {
        const std::size_t n = m_items.size();
        m_slots = std::make_unique<Slot[]>(n);
        std::vector<std::thread> workers;
        try {
            for (int t = 0; t < threads; ++t)
                workers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // As many as the system gives; none: this thread copies alone.
            if (workers.empty())
                return RunInOrder();
        }
        // Whatever ends this function, the threads end first.
        struct Joiner {
            LibraryCopy* copy;
            std::vector<std::thread>& workers;
            ~Joiner() {
                if (std::none_of(workers.begin(), workers.end(),
                                 [](const std::thread& w) { return w.joinable(); }))
                    return;
                copy->LowerStop(0);
                copy->m_end.store(0, std::memory_order_release);
                copy->m_ready.store(copy->m_items.size(), std::memory_order_release);
                copy->m_ready.notify_all();
                for (std::thread& w : workers)
                    w.join();
            }
        } joiner{this, workers};
        // The directories, in list order, ahead of the copying threads. The
        // first item that cannot be copied ends what they get.
        std::size_t end = n;
        for (std::size_t k = 0; k < n; ++k) {
            const CopyItem& item = m_items[k];
            if (!Copyable(item) || !MakeDirectory(item.dir, k)) {
                end = k;
                break;
            }
            m_ready.store(k + 1, std::memory_order_release);
            m_ready.notify_all();
        }
        m_end.store(end, std::memory_order_release);
        m_ready.store(n, std::memory_order_release);
        m_ready.notify_all();

        bool ok = true;
        std::size_t k = 0;
        for (; k < n; ++k) {
            const CopyItem& item = m_items[k];
            if (k == end) {
                if (Copyable(item))
                    ShowDirectoryFailure(item.dir);
                ShowProgress(item);
                ok = false;
                break;
            }
            ShowProgress(item);
            Slot& slot = m_slots[k];
            slot.done.wait(false, std::memory_order_acquire);
            if (!Finish(item, slot.result)) {
                ok = false;
                break;
            }
        }
        if (!ok)
            LowerStop(k);
        for (std::thread& w : workers)
            w.join();
        if (!ok)
            TakeBackAfter(k);
        return ok;
    }

    // A copying thread: takes the items in list order, each once it has its
    // directory, until they run out or a failure makes the rest pointless.
    void Work() {
        const std::size_t n = m_items.size();
        for (;;) {
            const std::size_t i = m_next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n)
                return;
            for (std::size_t ready = m_ready.load(std::memory_order_acquire); ready <= i;
                 ready = m_ready.load(std::memory_order_acquire))
                m_ready.wait(ready, std::memory_order_acquire);
            if (i >= m_end.load(std::memory_order_acquire) ||
                i > m_stop.load(std::memory_order_acquire))
                return; // every later item is beyond it too
            Slot& slot = m_slots[i];
            try {
                slot.result = CopyOne(m_items[i]);
            } catch (const std::bad_alloc&) {
                slot.result.ec = port::ErrnoCode(ENOMEM);
            }
            if (slot.result.ec)
                LowerStop(i);
            slot.done.store(true, std::memory_order_release);
            slot.done.notify_one();
        }
    }

    void LowerStop(std::size_t k) {
        std::size_t stop = m_stop.load(std::memory_order_relaxed);
        while (k < stop && !m_stop.compare_exchange_weak(stop, k, std::memory_order_acq_rel))
            ;
    }

    // After a failure at item k: removes what the threads made for later
    // items (their new files and links, temporaries, and directories made
    // for them), so that only what the copy in order made stays.
    void TakeBackAfter(std::size_t k) {
        port::Env* env = port::Env::Current();
        for (std::size_t j = k + 1; j < m_items.size(); ++j) {
            Slot& slot = m_slots[j];
            if (!slot.done.load(std::memory_order_acquire))
                continue;
            if (slot.result.made)
                (void)env->Unlink(Destination(m_items[j])); // best effort
            if (!slot.result.temp.empty())
                (void)env->Unlink(slot.result.temp);
        }
        for (auto it = m_madeDirs.rbegin(); it != m_madeDirs.rend(); ++it)
            if (m_dirState[static_cast<std::size_t>(*it)].forItem > k)
                (void)env->RemoveDirectory(DirPath(*it)); // empty again, unless someone wrote there
    }

    std::string m_fromOs;
    TreeWalk m_walk;
    CString m_toShown; // to as the caller wrote it, for messages
    std::string m_toOs;
    LwzCopyProgress m_showProgress;
    CString m_progressText;
    int m_pid; // taken once for the whole copy
    std::string m_pidText;
    std::vector<CopyItem> m_items;
    std::vector<DirState> m_dirState;
    std::vector<int> m_madeDirs; // in the order they were made

    std::unique_ptr<Slot[]> m_slots;
    std::atomic<std::size_t> m_next{0};        // the next item a thread takes
    std::atomic<std::size_t> m_ready{0};       // items below this have their directory
    std::atomic<std::size_t> m_end{SIZE_MAX};  // items from here on are not copied by threads
    std::atomic<std::size_t> m_stop{SIZE_MAX}; // the first failure seen so far
};

} // namespace

// Every prefix that ends in a separator, then the whole path; each failure
// is ignored because most prefixes exist already.
void LwzCreateDirectoryLevels(const CString& path) {
    const std::string& p = path.str();
    for (std::size_t i = 0; i < p.size(); ++i)
        if (IsSeparator(p[i]))
            (void)port::CreateDirectory(std::string_view(p).substr(0, i + 1)); // may exist
    (void)port::CreateDirectory(p); // the caller checks the result
}

int LwzCreateRecursiveDirectory(CString path) {
    // Most calls name a directory whose parents exist (or the directory
    // itself); one mkdir settles those. The level-by-level walk ends in the
    // same state and is only needed when a parent is missing.
    std::error_code ec = port::CreateDirectory(path.str());
    if (ec && !(ec == std::errc::file_exists && port::IsDirectory(path.str()))) {
        LwzCreateDirectoryLevels(path);
        if (!port::IsDirectory(path.str())) {
            ShowCreateDirectoryFailure(path);
            return FALSE;
        }
    }
    return TRUE;
}

void LwzGetRecursiveFiles(CString dir, CStringList& files) {
    (void)LwzGetRecursiveFiles(dir, files, nullptr); // a path left out is all it can do
}

BOOL LwzGetRecursiveFiles(CString dir, CStringList& files, CString* pTooLong) {
    BOOL whole = TRUE;
    TreeWalk walk(port::path::ConvertToSlash(dir.str()));
    walk.Run([&](int, const std::string& path, ItemKind kind) {
        if (kind == ItemKind::TooLong) {
            whole = FALSE;
            if (pTooLong)
                *pTooLong = CString(path);
        } else if (kind != ItemKind::Special) {
            files.AddTail(CString(path));
        }
        return true;
    });
    return whole;
}

int LwzCopyLibrary(CString from, CString to) {
    return LwzCopyLibrary(from, to, nullptr);
}

int LwzCopyLibrary(CString from, CString to, LwzCopyProgress showProgress) {
    LibraryCopy copy(from, to, showProgress);
    return copy.Run() ? TRUE : FALSE;
}

BOOL LwzIsDirectory(const char* path) {
    return path && port::IsDirectory(port::path::ExpandTypedPath(path));
}

BOOL LwzIsManageableDirectory(CString dir) {
    std::vector<port::DirEntry> entries;
    if (port::ListDirectory(port::path::ExpandTypedPath(dir.str()) + "/*.tag", &entries))
        return FALSE;
    for (const port::DirEntry& e : entries)
        if (!e.isDirectory && !e.name.empty() && CString(e.name).CompareNoCase("tvxinfo.tag") == 0)
            return TRUE;
    return FALSE;
}
