// Which vault an integration area uses: its VRCSROOT marker, the vault URL
// setting, and the local repository gdm creates when neither names one.
#pragma once

#include <string>

namespace gdm {

// The marker file's name (compared without regard to case when skipping).
inline constexpr const char* kVaultMarker = "VRCSROOT";
// The area's base record, beside the marker (see base.h).
inline constexpr const char* kBaseRecord = "VRCSROOT.base";

// True for the names of the vault's bookkeeping in an area, which no
// listing takes in and nothing checks in: VRCSROOT, VRCSROOT.lock,
// VRCSROOT.base and VRCSROOT.base.lock, without regard to case.
bool IsBookkeepingName(const std::string& name);

// True for a Subversion URL: file://, svn://, svn+TUNNEL://, http://,
// https:// followed by something.
bool IsVaultUrl(const std::string& url);

// Reads the first line of AREA/VRCSROOT. Returns 0 and sets *url when the
// file holds a vault URL; 1 when there is no such file; 2 when it is
// unreadable, not a regular file (a FIFO is never opened) or its first line
// is no vault URL (*error says why, naming the file).
int ReadVaultMarker(const std::string& area, std::string* url, std::string* error);

// A lock file taken for writing one file of the area: FILE.lock, created
// with O_EXCL and held with flock(2) while its holder runs. A lock file that
// exists but that nobody holds is what a holder that is gone left behind: it
// is removed (said in `notice`, naming it) and taken. Released (and the
// file removed unless committed) when the object goes.
class LockFile {
public:
    LockFile() = default;
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Takes TARGET.lock. False with *error naming the lock file when it
    // is held or cannot be made.
    bool Take(const std::string& target, std::string* error, std::string* notice);
    // Writes text into the lock file, syncs it and renames it over the
    // target. False with *error naming the target.
    bool Commit(const std::string& text, std::string* error);
    // Writes a part of the text ahead of Commit, which writes the rest.
    bool Write(const std::string& part, std::string* error);

private:
    std::string m_target, m_lock;
    int m_fd = -1;
};

// Writes url + "\n" as AREA/VRCSROOT through the lock already taken.
bool WriteVaultMarker(LockFile& lock, const std::string& url, std::string* error);

// Where gdm keeps the local repository of an area that names none:
// $XDG_DATA_HOME/gdm/vaults (when absolute) or ~/.local/share/gdm/vaults,
// then BASENAME-HASH of the area, with "-2", "-3" ... added while that
// directory exists.
std::string DefaultVaultDirectory(const std::string& area);

// Seconds a vault may take to answer ($GDM_VAULT_TIMEOUT, default 30).
int VaultTimeoutSeconds();

// Checks that an svn:// vault answers: connects and waits for the server's
// greeting, each within `seconds`. Other schemes pass without a check.
// False with *error set when it does not answer.
bool ProbeVault(const std::string& url, int seconds, std::string* error);

// Waits until no other process holds the write locks of a file:// vault
// (as a commit or a lock does while it writes), at most `seconds`. Other
// schemes, and a vault whose lock files cannot be looked at, pass at once
// (Subversion then reports what it finds). False with *error set when the
// vault stays locked.
bool WaitForLocalVault(const std::string& url, int seconds, std::string* error);

} // namespace gdm
