// The locks by which table objects on one table file, in this process or in
// others, keep out of each other's way. Internal to the data layer.
#pragma once

#include <string>

// The locks on one table file, kept in its companion "<table file>-lock" as
// two one-byte ranges with open-file-description locks: each object conflicts
// with every other, in this process or another, and the kernel drops an
// object's locks when its holder ends, however it ends.
//   Reservation (byte 0): exclusive; held while an object tests for the file,
//                         creates, fills or deletes it.
//   Use (byte 1):         shared while an object has the table open;
//                         exclusive while one replaces or deletes the file.
// Not copyable; the destructor releases whatever is held.
class TableFileLock {
public:
    enum TKind { lkReservation = 0, lkUse = 1 };

    explicit TableFileLock(std::string TableFile);
    ~TableFileLock();
    TableFileLock(const TableFileLock&) = delete;
    TableFileLock& operator=(const TableFileLock&) = delete;

    // Takes the lock of Kind, shared or exclusive, waiting up to TimeoutMs
    // while another object holds it. Returns false when it is still held after
    // that. Makes the lock file (and its directories, owner-only) when missing.
    // Throws EDatabaseError when the lock file cannot be made or locked.
    bool Lock(TKind Kind, bool Exclusive, int TimeoutMs);
    void Unlock(TKind Kind) noexcept;
    bool Holds(TKind Kind) const { return FHeld[Kind] != hdNone; }
    bool HoldsAny() const { return Holds(lkReservation) || Holds(lkUse); }

    // Deletes the lock file and releases everything. Only while holding both
    // locks exclusively, so no other object is waiting on them for good: one
    // that opened the file before it went notices and takes a fresh one.
    void RemoveFile() noexcept;

private:
    void OpenFile();
    void CloseFile() noexcept;
    // True when the lock file still names the file this object has open.
    bool StillInPlace() const;

    enum THold { hdNone, hdShared, hdExclusive };

    std::string FPath; // the lock file
    int FFile = -1;
    THold FHeld[2] = {hdNone, hdNone}; // per kind
};
