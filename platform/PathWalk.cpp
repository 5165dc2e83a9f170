#include "platform/PathWalk.h"

#include "platform/FileHandles.h"
#include "platform/FileSaving.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The links one lookup follows at most, as the system's own (MAXSYMLINKS).
constexpr int kMaxLinks = 40;

constexpr int kFolderHandle = O_PATH | O_DIRECTORY | O_CLOEXEC;

// A walk under way: the folder reached (a path handle), its path as walked,
// and the names still to go (those of the path, with the text of each link
// followed put in front of them).
class MCWalk {
public:
    explicit MCWalk(MWalkFailure* pFailure)
        : m_pFailure(pFailure)
    {
    }
    ~MCWalk()
    {
        if (m_nFolder >= 0)
            ::close(m_nFolder);
    }
    MCWalk(const MCWalk&) = delete;
    MCWalk& operator=(const MCWalk&) = delete;

    // At '/' for an absolute path, else at the current folder.
    bool Start(const QByteArray& path)
    {
        const bool bAbsolute = path.startsWith('/');
        m_text = bAbsolute ? QByteArray("/") : QByteArray();
        if (!Enter(::open(bAbsolute ? "/" : ".", kFolderHandle)))
            return false;
        Push(path);
        return true;
    }

    bool HasNames() const { return !m_names.isEmpty(); }
    bool IsLastName() const { return m_names.size() == 1; }
    QByteArray TakeName() { return m_names.takeFirst(); }

    // Goes into the folder of that name (a link to one followed as
    // MayFollowLink allows); "", "." stay, ".." goes up.
    bool GoInto(const QByteArray& name)
    {
        if (name.isEmpty() || name == ".")
            return true;
        if (name == "..") {
            m_text += "../";
            return Enter(::openat(m_nFolder, "..", kFolderHandle));
        }
        const int fd = ::openat(m_nFolder, name.constData(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 && errno != ENOTDIR)
            return Fail(errno);
        if (fd >= 0) {
            m_text += name + '/';
            return Enter(fd);
        }
        // No folder: a link is followed, anything else is no folder.
        const int nLink = ::openat(m_nFolder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st { };
        if (nLink < 0 || ::fstat(nLink, &st) != 0) {
            const int nError = errno;
            if (nLink >= 0)
                ::close(nLink);
            return Fail(nError);
        }
        if (S_ISDIR(st.st_mode)) {
            m_text += name + '/';
            return Enter(nLink);
        }
        if (!S_ISLNK(st.st_mode)) {
            ::close(nLink);
            return Fail(ENOTDIR);
        }
        return Follow(nLink, st, name);
    }

    // Follows the link nLink (a path handle of it, taken over; st its
    // status), the entry name of the folder reached, when MayFollowLink
    // allows: its text is what is walked next.
    bool Follow(int nLink, const struct stat& st, const QByteArray& name)
    {
        QByteArray text(PATH_MAX, '\0');
        const ssize_t nText = ::readlinkat(nLink, "", text.data(), size_t(text.size()));
        const int nError = errno;
        ::close(nLink);
        if (nText < 0)
            return Fail(nError);
        if (!MayFollowLink(st))
            return Fail(EACCES, LinkOfAnotherUserReason(QFile::decodeName(m_text + name), st.st_uid));
        if (++m_nLinks > kMaxLinks)
            return Fail(ELOOP);
        if (nText == 0)
            return Fail(ENOENT);
        if (nText >= text.size())
            return Fail(ENAMETOOLONG);
        text.truncate(nText);
        if (text.startsWith('/')) {
            m_text = "/";
            if (!Enter(::open("/", kFolderHandle)))
                return false;
        }
        Push(text);
        return true;
    }

    // Where the walk is: the folder's descriptor (handed over) and path.
    int TakeFolder()
    {
        const int fd = m_nFolder;
        m_nFolder = -1;
        return fd;
    }
    int Folder() const { return m_nFolder; }
    const QByteArray& FolderPath() const { return m_text; }

    bool Fail(int nError, const QString& strReason = {})
    {
        if (m_pFailure) {
            m_pFailure->nError = nError;
            m_pFailure->strReason = strReason.isEmpty() ? FileErrorText(nError) : strReason;
        }
        return false;
    }

private:
    // The folder fd (a path handle) takes the place of the one reached; false
    // (with errno) when there is none.
    bool Enter(int fd)
    {
        if (fd < 0)
            return Fail(errno);
        if (m_nFolder >= 0)
            ::close(m_nFolder);
        m_nFolder = fd;
        return true;
    }

    // The names of a path go in front of those still to go; one that ends in
    // '/' ends in an empty name when nothing follows it.
    void Push(const QByteArray& path)
    {
        QList<QByteArray> names;
        for (const QByteArray& name : path.split('/')) {
            if (!name.isEmpty())
                names.append(name);
        }
        if (path.endsWith('/') && m_names.isEmpty())
            names.append(QByteArray());
        m_names = names + m_names;
    }

    MWalkFailure* m_pFailure;
    int m_nFolder = -1;
    QByteArray m_text;
    QList<QByteArray> m_names;
    int m_nLinks = 0;
};

} // namespace

MWalkedFile::~MWalkedFile()
{
    for (const int fd : {nFolder, nFile}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool WalkToFile(const QByteArray& path, MLastLink last, MWalkedFile& walked, MWalkFailure* pFailure)
{
    MCWalk walk(pFailure);
    if (!walk.Start(path))
        return false;
    if (!walk.HasNames())
        return walk.Fail(EISDIR);
    for (;;) {
        const bool bLast = walk.IsLastName();
        const QByteArray name = walk.TakeName();
        if (!bLast) {
            if (!walk.GoInto(name))
                return false;
            continue;
        }
        if (name.isEmpty() || name == "." || name == "..")
            return walk.Fail(EISDIR);
        const int fd = ::openat(walk.Folder(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st { };
        if (fd < 0 && errno != ENOENT)
            return walk.Fail(errno);
        if (fd >= 0 && ::fstat(fd, &st) != 0) {
            const int nError = errno;
            ::close(fd);
            return walk.Fail(nError);
        }
        if (fd >= 0 && S_ISLNK(st.st_mode) && last == MLastLink::kFollow) {
            if (!walk.Follow(fd, st, name))
                return false;
            continue;
        }
        walked.folderPath = walk.FolderPath();
        walked.nFolder = walk.TakeFolder();
        walked.name = name;
        walked.nFile = fd;
        walked.file = st;
        return true;
    }
}

int OpenWalkedFile(const MWalkedFile& walked, int nFlags, struct stat* pOpened)
{
    nFlags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(DescriptorPath(walked.nFile).constData(), nFlags);
    if (fd < 0 && errno == ENOENT && !CanNameUnnamedFiles())
        fd = ::openat(walked.nFolder, walked.name.constData(), nFlags | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat st { };
    struct stat handle { };
    if (::fstat(fd, &st) != 0 || ::fstat(walked.nFile, &handle) != 0 || !S_ISREG(st.st_mode)
        || !IsSameFile(st, handle)) {
        ::close(fd);
        errno = ESTALE;
        return -1;
    }
    if (pOpened)
        *pOpened = st;
    return fd;
}
