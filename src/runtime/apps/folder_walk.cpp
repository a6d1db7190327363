#include "runtime/apps/folder_walk.h"

#include "runtime/apps/app_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bl {

using namespace Qt::StringLiterals;

namespace {

    constexpr int kMaxLinks = 40; // the kernel's limit on links followed for one path

    std::string joined(const std::string& folder, std::string_view name)
    {
        std::string path = folder;
        if (!path.ends_with('/'))
            path += '/';
        return path.append(name);
    }

    std::string parentOf(const std::string& path)
    {
        const std::size_t slash = path.rfind('/');
        return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
    }

    bool isWithin(const std::string& root, const std::string& path)
    {
        return path == root || (path.starts_with(root) && (root == "/" || path[root.size()] == '/'));
    }

    // A folder on the root's own path, which the root is reached through anyway.
    bool isAbove(const std::string& path, const std::string& root)
    {
        return path != root && (path == "/" || (root.starts_with(path) && root[path.size()] == '/'));
    }

    std::vector<std::string> stepsOf(std::string_view path)
    {
        std::vector<std::string> steps;
        for (std::size_t start = 0; start <= path.size();) {
            const std::size_t end = std::min(path.find('/', start), path.size());
            if (end > start)
                steps.emplace_back(path.substr(start, end - start));
            start = end + 1;
        }
        return steps;
    }

    // The link's text; errno tells why not.
    std::optional<std::string> linkText(const std::string& path)
    {
        std::string text(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        if (length < 0)
            return std::nullopt;
        if (std::size_t(length) >= text.size()) {
            errno = ENAMETOOLONG;
            return std::nullopt;
        }
        text.resize(std::size_t(length));
        return text;
    }

    enum class Leads { inside, outside, nowhere };
    struct Followed {
        Leads leads = Leads::inside;
        int error = 0; // why it leads nowhere
    };

    // The folder as the walk was asked for it (`given`) and resolved through its links (`root`).
    struct Folder {
        std::string given;
        std::string root;
    };

    // Follows the link `target` found in the folder `at` as the kernel would: a link is resolved
    // where it is met, then ".." goes to the parent of where that led. Every step must stay in the
    // folder or on its own path, as given or resolved; what lies elsewhere can change once the
    // check is done. From the first step that names nothing, the rest is followed as text.
    Followed follow(const Folder& folder, std::string at, std::string_view target)
    {
        const std::string& root = folder.root;
        std::deque<std::string> pending;
        for (std::string& step : stepsOf(target))
            pending.push_back(std::move(step));
        if (target.starts_with('/'))
            at = std::string(1, '/'); // not a literal: GCC 12 sees a false overlap in that copy
        int links = 1;
        bool missing = false;
        while (!pending.empty()) {
            const std::string step = std::move(pending.front());
            pending.pop_front();
            if (step == ".")
                continue;
            at = step == ".." ? parentOf(at) : joined(at, step);
            const bool above = isAbove(at, root); // a folder, its path resolved
            if (!isWithin(root, at) && !above && at != folder.given && !isAbove(at, folder.given))
                return { Leads::outside };
            if (missing || step == ".." || above)
                continue;
            struct stat info { };
            if (::lstat(at.c_str(), &info) != 0) {
                if (errno != ENOENT && errno != ENOTDIR)
                    return { Leads::nowhere, errno };
                missing = true;
                continue;
            }
            if (!S_ISLNK(info.st_mode))
                continue;
            if (++links > kMaxLinks)
                return { Leads::nowhere, ELOOP };
            const std::optional<std::string> next = linkText(at);
            if (!next)
                return { Leads::nowhere, errno };
            at = next->starts_with('/') ? std::string("/") : parentOf(at);
            const std::vector<std::string> steps = stepsOf(*next);
            pending.insert(pending.begin(), steps.begin(), steps.end());
        }
        return { isWithin(root, at) ? Leads::inside : Leads::outside };
    }

    struct Entry {
        std::string name;
        unsigned char type = DT_UNKNOWN; // as the listing tells it
        auto operator<=>(const Entry&) const = default;
    };

    // The entries of the folder, sorted by name; errno tells why not.
    std::optional<std::vector<Entry>> entriesOf(const std::string& folder)
    {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        DIR* listing = ::fdopendir(fd);
        if (!listing) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return std::nullopt;
        }
        std::vector<Entry> entries;
        int error = 0;
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(listing); // NOLINT(concurrency-mt-unsafe): a listing of its own
            if (!entry) {
                error = errno;
                break;
            }
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                entries.push_back({ std::string(name), entry->d_type });
        }
        ::closedir(listing);
        if (error != 0) {
            errno = error;
            return std::nullopt;
        }
        std::ranges::sort(entries);
        return entries;
    }

    QString reasonText(int error) { return QString::fromStdString(std::generic_category().message(error)); }

    QString entryName(const std::string& relative) { return shownText(QFile::decodeName(relative.c_str())); }

    QString unreadable(const std::string& relative, int error)
    {
        if (relative.empty())
            return u"The app's folder could not be read ("_s + reasonText(error) + u")."_s;
        return entryName(relative) + u" could not be read ("_s + reasonText(error)
            + u"), so the app's folder could not be checked."_s;
    }

} // namespace

std::optional<QString> folderWalkRefusal(const QString& folder)
{
    char* resolved = ::realpath(QFile::encodeName(folder).constData(), nullptr);
    if (!resolved)
        return unreadable({}, errno);
    const Folder walked { QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())).toStdString(),
        resolved };
    ::free(resolved); // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
    const std::string& root = walked.root;
    std::vector<std::string> folders { std::string() }; // still to list, relative to the root
    while (!folders.empty()) {
        const std::string relative = std::move(folders.back());
        folders.pop_back();
        const std::string path = relative.empty() ? root : joined(root, relative);
        const std::optional<std::vector<Entry>> entries = entriesOf(path);
        if (!entries)
            return unreadable(relative, errno);
        for (const auto& [name, listedType] : *entries) {
            std::string entry = relative.empty() ? std::string() : relative + '/';
            entry += name;
            const std::string entryPath = joined(path, name);
            unsigned char type = listedType;
            if (type == DT_UNKNOWN) { // some file systems leave it to stat
                struct stat info { };
                if (::lstat(entryPath.c_str(), &info) != 0)
                    return unreadable(entry, errno);
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
            }
            if (type == DT_DIR) {
                folders.push_back(entry);
                continue;
            }
            if (type != DT_LNK)
                continue;
            const std::optional<std::string> target = linkText(entryPath);
            if (!target)
                return unreadable(entry, errno);
            const Followed followed = follow(walked, path, *target);
            if (followed.leads == Leads::outside)
                return entryName(entry) + u" is a link that leads outside the app's folder."_s;
            if (followed.leads == Leads::nowhere)
                return entryName(entry) + u" is a link that could not be followed ("_s + reasonText(followed.error)
                    + u"), so the app's folder could not be checked."_s;
        }
    }
    return std::nullopt;
}

} // namespace bl
