/*
 * Checks that an app whose folder cannot be walked to the end is refused, with a reason that names
 * the entry. One test takes permissions away and loads the app as an ordinary user, in a forked
 * child when the tests run as root; the other builds a tree deeper than PATH_MAX. Both plant a
 * link to /etc/passwd, which a walk that reaches it refuses for another reason. Scope guards put
 * the trees back into a state that QTemporaryDir can remove.
 */
#include "runtime/apps/connector_folder.h"
#include "runtime/apps/connector_registry.h"

#include "runtime/custom_app_fixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

void link(const QString& target, const QString& at)
{
    QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()) == 0);
}

// What `reason` gives when run as an ordinary user. Root lists every folder, whatever its mode, so
// as root it runs in a child that hands `tree` to nobody's uid and drops to it; nothing when root
// may not drop to it here.
std::optional<QString> reasonAsAUser(const QString& tree, const std::function<QString()>& reason)
{
    // The child's exit codes: 0 for a reason written in full, 2 for privileges it could not drop,
    // 3 for a failed or short write.
    constexpr int kCannotDrop = 2;
    if (::geteuid() != 0)
        return reason();
    constexpr uid_t kNobody = 65534;
    const std::filesystem::path root(QFile::encodeName(tree).toStdString());
    // lchown changes a link itself. chown would follow the planted link and, as root, give
    // /etc/passwd away. The root folder is handed over first because the iterator below leaves it
    // out.
    if (::lchown(root.c_str(), kNobody, kNobody) != 0)
        return u"chown failed"_s;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0)
            return u"chown failed"_s;
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return u"no pipe"_s;
    const pid_t child = ::fork();
    if (child < 0)
        return u"no child"_s;
    if (child == 0) {
        ::close(pipe[0]);
        // Groups go first and the user id last: once the uid is dropped, the process may no longer
        // change its groups. Setting the real, effective and saved ids together leaves no way back
        // to root.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0
            || ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(kCannotDrop);
        // _exit skips the exit handlers and the buffered output that the child copied from its
        // parent.
        const QByteArray text = reason().toUtf8();
        ::_exit(::write(pipe[1], text.constData(), size_t(text.size())) == text.size() ? 0 : 3);
    }
    ::close(pipe[1]);
    QByteArray text;
    char buffer[4096];
    // read returns 0 only when no write end is open, so the parent had to close its own first.
    // Reading before waitpid keeps a child with a long text from blocking on a full pipe.
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, got);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDrop)
        return std::nullopt;
    // This is the raw wait status, not the exit code: on Linux, exit code 3 shows as 3 * 256 =
    // 768.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return u"the child failed with status "_s + QString::number(status);
    return QString::fromUtf8(text);
}

QString uncheckable(const QString& name, const QString& why)
{
    return name + u" could not be read ("_s + why + u"), so the app's folder could not be checked."_s;
}

} // namespace

// The load check's walk where it cannot read an entry. Links it judges are in tst_custom_app_folders.
class TestAppFolderWalk : public QObject {
    Q_OBJECT
private slots:
    void unreadableEntriesAreRefused_data()
    {
        QTest::addColumn<QString>("folder"); // within the app's folder
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reason");
        // Mode 0311 lets the owner pass through `lib` but not list it, so `lib` itself is the
        // entry named.
        QTest::newRow("passable, not listable") << u"lib"_s << 0311 << uncheckable(u"lib"_s, u"Permission denied"_s);
        // Mode 0600 gives the names in `lib` but no access to what they stand for, so the refusal
        // names the link inside.
        QTest::newRow("listable, not passable")
            << u"lib"_s << 0600 << uncheckable(u"lib/creds"_s, u"Permission denied"_s);
        QTest::newRow("the app's folder, not listable")
            << u"."_s << 0311 << u"The app's folder could not be read (Permission denied)."_s;
        // With full access the walk gets as far as the link and refuses it for where it leads.
        QTest::newRow("readable") << u"lib"_s << 0700 << u"lib/creds is a link that leads outside the app's folder."_s;
    }
    void unreadableEntriesAreRefused()
    {
        QFETCH(QString, folder);
        QFETCH(int, mode);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString app = test::writeAppFolder(dir.path(), u"app"_s, test::appManifest(u"app"_s));
        QDir(app).mkpath(u"lib"_s);
        link(u"/etc/passwd"_s, app + u"/lib/creds"_s);
        // For "." this gives "<app>/.", so the mode falls on the app's own folder.
        const QByteArray changed = QFile::encodeName(app + u'/' + folder);
        QVERIFY(::chmod(changed.constData(), mode_t(mode)) == 0);
        const auto listable = qScopeGuard([&] { ::chmod(changed.constData(), 0700); }); // for the removal
        // The whole temporary folder is handed over, not just the app: QTemporaryDir makes it for
        // its owner alone, and another user could not pass through it.
        const std::optional<QString> refusal
            = reasonAsAUser(dir.path(), [&] { return ConnectorRegistry::makeEntry(app, {})->state.reason(); });
        if (!refusal)
            QSKIP("root may not drop to nobody's uid here, and lists every folder");
        QCOMPARE(*refusal, reason);
    }

    // Past PATH_MAX the walk fails: the entry it could not reach is named, shortened in the middle.
    void pathsTooLongAreRefused()
    {
        QTemporaryDir dir;
        const QString folder = test::writeAppFolder(dir.path(), u"app"_s, test::appManifest(u"app"_s));
        // Each name has 196 + 3 = 199 characters, within the limit for one name; with its slash a
        // level adds 200 to the path.
        const auto levelName = [](int level) { return QString(196, u'd') + QString::number(100 + level); };
        // QTemporaryDir removes only what lies within PATH_MAX: the tree is cut in two first.
        const auto removable = qScopeGuard([&] {
            // Moves the folder of level 10 out to `rest`. Ten levels (2000 characters) stay in
            // place and thirteen (2600) lie below `rest`, so both parts are within reach. The
            // guard is declared after `dir` and so runs before its removal.
            QString cut = folder;
            for (int level = 0; level <= 10; ++level)
                cut += u'/' + levelName(level);
            if (::rename(QFile::encodeName(cut).constData(), QFile::encodeName(dir.filePath(u"rest"_s)).constData())
                != 0)
                qWarning("the deep tree could not be cut for removal: errno %d", errno);
        });
        const qsizetype base = QFileInfo(folder).canonicalFilePath().size();
        // Working from descriptors, each call sees a single name, so the tree can grow past
        // PATH_MAX. A failed mkdirat shows in the openat after it, which ends the loop with fd at
        // -1.
        int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QString relative;
        QString first; // the first entry whose path is too long
        for (int level = 0; level < 24 && fd >= 0; ++level) {
            const QByteArray name = levelName(level).toLatin1();
            ::mkdirat(fd, name.constData(), 0700);
            const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
            relative += (relative.isEmpty() ? u""_s : u"/"_s) + levelName(level);
            // PATH_MAX counts the closing null, so on Linux 4095 characters is the longest path.
            // With a base of 40, n levels make 40 + 200n: 4040 at 20 levels still fits, 4240 at 21
            // does not.
            if (first.isEmpty() && base + 1 + relative.size() >= PATH_MAX)
                first = relative;
        }
        QVERIFY(fd >= 0);
        QVERIFY(::symlinkat("/etc/passwd", fd, "creds") == 0);
        ::close(fd);
        const auto loaded = loadConnectorFolder(u"app"_s, folder);
        // A folder that loads gives an empty string here and fails the comparison. The expected
        // name is the first 40 characters, an ellipsis and the last 40.
        QCOMPARE(loaded ? QString() : loaded.error(),
            uncheckable(first.left(40) + u"\u2026"_s + first.right(40), u"File name too long"_s));
    }
};

QTEST_GUILESS_MAIN(TestAppFolderWalk)
#include "tst_app_folder_walk.moc"
