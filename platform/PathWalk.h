#pragma once

// Finding what a path leads to as the system's own lookup does, name by name
// from a descriptor (a path handle of each folder, O_PATH | O_NOFOLLOW), but
// with every symbolic link met judged, whether it stands for a folder above,
// for the last name, or anywhere along a chain of links (at most 40): a link
// is followed only as MayFollowLink (FileSaving.h) allows, the user's or
// root's, whatever folder it lies in. Folders are entered as the kernel
// enters them. Each link is judged on the very link then followed: its owner
// from a path handle of the link itself, its text read through that handle,
// and what the text names looked up from the descriptor of the folder the
// link lies in. Nothing is looked up by its path again once judged: what the
// walk ends at is held by descriptors.

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// What a walk ends at: the folder the last name lies in, the name, and what
// the name holds.
struct MWalkedFile {
    int nFolder = -1; // a path handle
    QByteArray folderPath; // as walked, ending in '/' (empty: the current folder)
    QByteArray name;
    int nFile = -1; // a path handle (a link itself where it is not followed); -1: the name is free
    struct stat file { }; // its status

    MWalkedFile() = default;
    ~MWalkedFile();
    MWalkedFile(const MWalkedFile&) = delete;
    MWalkedFile& operator=(const MWalkedFile&) = delete;
};

// Why a walk failed: the error number (EACCES for a link that is not
// followed) and the reason to tell (the system's text, or
// LinkOfAnotherUserReason naming the link as walked).
struct MWalkFailure {
    int nError = 0;
    QString strReason;
};

// What becomes of a link at the last name: followed (as a save follows it),
// or kept (the name holds the link itself).
enum class MLastLink { kFollow, kKeep };

// Walks the path (encoded) to its last name: each name before it a folder,
// or a link to one that is followed. False with the failure: a folder above
// that is missing or no folder, a link not followed, more than 40 links, a
// last name that names no file ("", ".", ".." or a trailing '/': EISDIR).
bool WalkToFile(
    const QByteArray& path, MLastLink last, MWalkedFile& walked, MWalkFailure* pFailure = nullptr);

// The very regular file a walk found, opened with the flags (O_NONBLOCK,
// O_NOCTTY and O_CLOEXEC added): through /proc, or where there is none by its
// name in its folder (a link not followed) when that still is the same file.
// -1 with errno (ESTALE when it is not that file). pOpened gets its status.
int OpenWalkedFile(const MWalkedFile& walked, int nFlags, struct stat* pOpened = nullptr);
