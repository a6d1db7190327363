/*
 * Shows the desktop portal's save and folder dialogs over D-Bus and returns once the user is done.
 * saveFile() and chooseFolder() fill in the portal's options, and ask() does the exchange: it
 * subscribes to the response signal, sends the call, then runs a nested event loop until a
 * response or a call error ends it. The result has two levels: no Answer means the portal could
 * not be used, while an Answer without a path means nothing was chosen.
 */
#include "platform/gui/portal_file_chooser.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    Q_LOGGING_CATEGORY(lcPortal, "brightledger.portal")

    constexpr QStringView service = u"org.freedesktop.portal.Desktop";
    constexpr QStringView objectPath = u"/org/freedesktop/portal/desktop";
    constexpr QStringView chooser = u"org.freedesktop.portal.FileChooser";
    constexpr QStringView request = u"org.freedesktop.portal.Request";

    // The Response signal of one request, kept until it comes.
    class ResponseCatcher : public QObject {
        Q_OBJECT

    public:
        // Empty until a response is accepted, which keeps "no response yet" apart from code 0, a
        // success.
        std::optional<uint> code;
        QVariantMap results;

    signals:
        void answered();

    public slots:
        void response(const QDBusMessage& message)
        {
            const QList<QVariant> args = message.arguments();
            // The first complete response counts; short messages and later ones are dropped.
            if (args.size() < 2 || code)
                return;
            code = args.at(0).toUInt();
            // A map nested in a message arrives still marshalled, so it has to be cast out of its
            // QDBusArgument.
            results = qdbus_cast<QVariantMap>(args.at(1));
            // Comes last because it ends the wait, after which ask() reads both fields.
            emit answered();
        }
    };

    // A folder as the portal takes it: a NUL-terminated byte string.
    QByteArray folderBytes(const QString& folder) { return folder.toUtf8() + '\0'; }

} // namespace

PortalFileChooser::PortalFileChooser(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

QString PortalFileChooser::parentWindow(QWidget* parent)
{
    // The handle built below means something on X11 only; on other platforms the portal gets an
    // empty string and so no parent.
    if (!parent || QGuiApplication::platformName() != u"xcb"_s)
        return {};
    // `parent` may be a widget deep inside the surface, but the dialog belongs over its top-level
    // window. winId() creates the native window if there is none yet.
    const QWidget* window = parent->window();
    return u"x11:"_s + QString::number(window->winId(), 16);
}

std::optional<PortalFileChooser::Answer> PortalFileChooser::saveFile(
    QWidget* parent, const SaveFileOptions& options, const QString& folder)
{
    QVariantMap map;
    map.insert(u"modal"_s, true);
    map.insert(u"current_name"_s, options.suggestedName);
    if (!folder.isEmpty())
        map.insert(u"current_folder"_s, folderBytes(folder));
    // The suffix test looks at the part after the last slash, so a dot in a folder name does not
    // count: "/my.files/report" becomes "/my.files/report.png", while "report.v2" stays as it is.
    std::optional<Answer> answer = ask(parent, u"SaveFile"_s, options.title, map);
    // The one kind of file it writes: its suffix when the name has none.
    if (answer && answer->path && !options.suffix.isEmpty() && !answer->path->section(u'/', -1).contains(u'.'))
        *answer->path += u'.' + options.suffix;
    return answer;
}

std::optional<PortalFileChooser::Answer> PortalFileChooser::chooseFolder(
    QWidget* parent, const FolderDialogOptions& options, const QString& folder)
{
    QVariantMap map;
    map.insert(u"modal"_s, true);
    map.insert(u"directory"_s, true);
    map.insert(u"multiple"_s, false);
    if (!options.prompt.isEmpty())
        map.insert(u"accept_label"_s, options.prompt);
    if (!folder.isEmpty())
        map.insert(u"current_folder"_s, folderBytes(folder));
    // The portal picks folders through its OpenFile method with "directory" set.
    return ask(parent, u"OpenFile"_s, options.message, map);
}

std::optional<PortalFileChooser::Answer> PortalFileChooser::ask(
    QWidget* parent, const QString& method, const QString& title, QVariantMap options)
{
    if (!m_bus.isConnected())
        return std::nullopt;
    // Static, so tokens, and with them the request paths, differ between all choosers in the
    // process.
    static int requests = 0;
    const QString token = u"brightledger%1"_s.arg(++requests);
    options.insert(u"handle_token"_s, token);
    // Listened to before the call, at the path the portal will use, so a quick answer is not missed.
    QString sender = m_bus.baseService().mid(1);
    // The portal builds request paths from the caller's bus name without its colon and with dots
    // as underscores: ":1.42" with the first token gives ".../request/1_42/brightledger1".
    sender.replace(u'.', u'_');
    QString handle = u"/org/freedesktop/portal/desktop/request/%1/%2"_s.arg(sender, token);
    ResponseCatcher catcher;
    const auto listen = [&](const QString& path) {
        return m_bus.connect(
            service.toString(), path, request.toString(), u"Response"_s, &catcher, SLOT(response(QDBusMessage)));
    };
    const auto stopListening = [&](const QString& path) {
        m_bus.disconnect(
            service.toString(), path, request.toString(), u"Response"_s, &catcher, SLOT(response(QDBusMessage)));
    };
    listen(handle);

    QDBusMessage call
        = QDBusMessage::createMethodCall(service.toString(), objectPath.toString(), chooser.toString(), method);
    call << parentWindow(parent) << title << options;
    QEventLoop loop;
    bool failed = false;
    // Sent without blocking, so the application's windows go on repainting while the dialog is
    // open.
    QDBusPendingCallWatcher watcher(m_bus.asyncCall(call));
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, [&] {
        const QDBusPendingReply<QDBusObjectPath> reply = watcher;
        if (reply.isError()) {
            qCInfo(lcPortal).noquote() << "no file chooser portal:" << reply.error().message();
            failed = true;
            loop.quit();
            return;
        }
        // An older portal picks its own path.
        if (const QString path = reply.value().path(); path != handle) {
            stopListening(handle);
            // The lambdas take the path as an argument, so `handle` must name the live
            // subscription for the last stopListening() to remove it.
            handle = path;
            listen(handle);
        }
    });
    QObject::connect(&catcher, &ResponseCatcher::answered, &loop, &QEventLoop::quit);
    // quit() has no effect on a loop that is not running, so with a response already caught exec()
    // would wait for one that never comes.
    if (!catcher.code)
        loop.exec();
    stopListening(handle);
    // A response that did arrive outweighs an error from the call.
    if (failed && !catcher.code)
        return std::nullopt;

    Answer answer;
    // 0: chosen; 1: cancelled; 2: ended some other way.
    if (catcher.code == 0u) {
        const QStringList uris = catcher.results.value(u"uris"_s).toStringList();
        if (!uris.isEmpty()) {
            const QUrl url(uris.constFirst());
            if (url.isLocalFile() && !url.toLocalFile().isEmpty())
                answer.path = url.toLocalFile();
        }
    }
    return answer;
}

} // namespace bl

#include "portal_file_chooser.moc"
