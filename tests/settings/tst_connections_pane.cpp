// The Connections pane against the development server: the list and its rows, rename,
// disconnect and reconnect through the browser, the bells and the synced times in the settings
// window.
#include "coordinator/environment_fixture.h"
#include "notch/model/notch_layout_model.h"
#include "panes/pane_artifacts.h"
#include "settings/connections/connection_row.h"
#include "settings/connections/connections_pane.h"
#include "settings/settings_window.h"
#include "support/coro.h"
#include "support/recording_url_opener.h"
#include "support/temp_home.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;

using namespace std::chrono_literals;

// The tests compare three views of a connection: the row in the pane, the record on the
// development server and the requests that were sent. A reconnect starts from the pane, opens a
// link that m_opener records, and then asks for the list every two seconds of m_clock until a new
// connection turns up. That one takes over the old one's label and widgets, and the old one is
// deleted. Since a wrong delete would lose a user's connection, many tests count the DELETE
// requests. Tests that need visibility, focus or a ticking time open the whole settings window;
// the others build a bare pane.
class TestConnectionsPane : public QObject, public test::EnvironmentFixture {
    Q_OBJECT

    test::RecordingUrlOpener m_opener;

    // Sets the recording opener before the dependencies are moved into the environment, so a
    // reconnect never starts a real browser.
    AppEnvironment& makeSignedIn()
    {
        auto deps = dependencies(serverInfo());
        deps.urlOpener = &m_opener;
        m_env = std::make_unique<AppEnvironment>(std::move(deps));
        signIn();
        return *m_env;
    }

    static bool isLoaded(const ConnectionsPane& pane)
    {
        return std::holds_alternative<ConnectionsModel::Loaded>(pane.model()->state());
    }

    // The message of a list that failed to load, or nothing in any other state. A rename that
    // fails is not reported here but in its sheet.
    static std::optional<QString> problem(const ConnectionsPane& pane)
    {
        const auto* failed = std::get_if<ConnectionsModel::Failed>(&pane.model()->state());
        return failed ? std::optional(failed->message) : std::nullopt;
    }

    // Looks in the server's own records, not in what the pane shows, so a test can tell a stored
    // change from a displayed one. Null means that the connection no longer exists there.
    const dev::Integration* serverConnection(const QString& id) const
    {
        for (const dev::Integration& i : m_server->backend().integrationList()) {
            if (i.id == id)
                return &i;
        }
        return nullptr;
    }

    // Counts DELETE requests to any path, so zero means that the client asked for no deletion at
    // all, not merely that one connection survived.
    qsizetype deletes() const
    {
        qsizetype n = 0;
        for (const auto& request : m_server->requests())
            n += request.method == "DELETE" ? 1 : 0;
        return n;
    }

    // Waits for the next poll of the reconnect loop and lets it run.
    void nextPoll()
    {
        // The sleeper has to be there before the clock moves, or the advance would wake nobody.
        // The number of list requests is taken before the advance, so the last line waits for a
        // request that this advance caused. A QTRY that fails returns from this helper only, and
        // the calling test goes on to its next line.
        QTRY_VERIFY(m_clock.sleeperCount() > 0);
        const qsizetype before = m_server->requests(u"GET"_s, u"v1/integrations"_s).size();
        m_clock.advance(2s);
        QTRY_VERIFY(m_server->requests(u"GET"_s, u"v1/integrations"_s).size() > before);
    }

    // The server names the session in the last part of the link's path, and approveConnect() takes
    // that name.
    QString sessionOf(const QUrl& link) const { return link.path().section(u'/', -1); }

    // The settings window as the application opens it on the Connections pane, and its pane.
    static ConnectionsPane* openConnections(SettingsWindow& window)
    {
        window.show();
        // The window opens on the pane kept in the preferences, so a test calls
        // showPane(connections) first. With another pane chosen the cast gives null, which the
        // callers check.
        return qobject_cast<ConnectionsPane*>(window.detail());
    }

    // Null while the list is loading or when the connection is not in it. Tests ask again after a
    // change, because a new list can bring new rows.
    static ConnectionRow* rowOf(const ConnectionsPane& pane, const QString& id)
    {
        for (ConnectionRow* row : pane.rows()) {
            if (row->connection().id == id)
                return row;
        }
        return nullptr;
    }

private slots:
    void init()
    {
        setUpEnvironment();
        // The opener belongs to the test object, which all tests share, so its links are cleared
        // before each one.
        m_opener.opened.clear();
    }
    void cleanup() { tearDownEnvironment(); }

    void statusLine_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<std::optional<QString>>("synced");
        QTest::addColumn<QString>("line");
        // The line is worked out for midnight UTC on 1 January 2025. A connection that stopped
        // working shows neither its credential hint nor a time, although it has a sync time.
        QTest::newRow("stopped working") << u"auth_failed"_s << std::optional(u"2025-01-01T00:00:00Z"_s)
                                         << u"Stopped working — reconnect to start it again"_s;
        // 23:55 is five minutes before that midnight.
        QTest::newRow("synced") << u"ok"_s << std::optional(u"2024-12-31T23:55:00Z"_s)
                                << u"sk_…4242 · synced 5 min. ago"_s;
        // From 21:59:00.250 to midnight is 2 hours and 59.75 seconds, which reads as 2 hr. because
        // the rest is cut off. A status the client does not know is treated like "ok".
        QTest::newRow("unknown status, fractional")
            << u"paused"_s << std::optional(u"2024-12-31T21:59:00.250Z"_s) << u"sk_…4242 · synced 2 hr. ago"_s;
        QTest::newRow("never synced") << u"ok"_s << std::optional<QString>() << u"sk_…4242 · not synced yet"_s;
        // A time that cannot be read counts as no time. So does the next one, which has no zone
        // and could mean a different moment on each machine.
        QTest::newRow("unreadable") << u"ok"_s << std::optional(u"yesterday"_s) << u"sk_…4242 · not synced yet"_s;
        QTest::newRow("no time zone") << u"ok"_s << std::optional(u"2024-12-31T23:55:00"_s)
                                      << u"sk_…4242 · not synced yet"_s;
    }
    void statusLine()
    {
        QFETCH(QString, status);
        QFETCH(std::optional<QString>, synced);
        QFETCH(QString, line);
        Integration connection;
        connection.status = status;
        connection.credentialHint = u"sk_…4242"_s;
        connection.lastSyncedAt = synced;
        // The current time is handed in, so the result does not depend on when the test runs.
        QCOMPARE(ConnectionRow::statusLine(connection, QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC)), line);
    }

    // How long a status line reads the same: until the next whole second, minute or hour it shows.
    void statusLineLasts_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<std::optional<QString>>("synced");
        QTest::addColumn<std::optional<qint64>>("lasts");
        // Gives the moment so many milliseconds before the fixed midnight. A negative number gives
        // one after it. The milliseconds are written out because some rows turn on half a second.
        const auto at = [](qint64 msBefore) {
            return std::optional(
                QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(-msBefore).toString(Qt::ISODateWithMs));
        };
        // Seconds are shown one by one, so 49 sec. holds for 1000 ms.
        QTest::newRow("49 sec.") << u"ok"_s << at(49'000) << std::optional<qint64>(1000);
        // 59.5 seconds have passed, so the text turns into 1 min. after another 500 ms.
        QTest::newRow("59.5 sec.") << u"ok"_s << at(59'500) << std::optional<qint64>(500);
        // From one minute on only whole minutes show: exactly 60 seconds reads the same for
        // another 60,000 ms.
        QTest::newRow("1 min.") << u"ok"_s << at(60'000) << std::optional<qint64>(60'000);
        // 3,599 seconds is one second short of an hour, where the unit changes from minutes to
        // hours.
        QTest::newRow("59 min. 59 sec.") << u"ok"_s << at(3'599'000) << std::optional<qint64>(1000);
        QTest::newRow("1 hr.") << u"ok"_s << at(3'600'000) << std::optional<qint64>(3'600'000);
        QTest::newRow("2 hr.") << u"ok"_s << at(7'200'000) << std::optional<qint64>(3'600'000);
        // A sync time can lie ahead when the clocks differ. After 1000 ms exactly one minute is
        // left and the text still says 1 min.; one millisecond later it is less than a minute.
        // Hence 1001 and not 1000.
        QTest::newRow("in 1 min. 1 sec.") << u"ok"_s << at(-61'000) << std::optional<qint64>(1001);
        // This line and the next show no time, so there is nothing to wait for and the result is
        // empty.
        QTest::newRow("stopped working") << u"auth_failed"_s << at(49'000) << std::optional<qint64>();
        QTest::newRow("never synced") << u"ok"_s << std::optional<QString>() << std::optional<qint64>();
    }
    void statusLineLasts()
    {
        QFETCH(QString, status);
        QFETCH(std::optional<QString>, synced);
        QFETCH(std::optional<qint64>, lasts);
        Integration connection;
        connection.status = status;
        connection.lastSyncedAt = synced;
        const auto got = ConnectionRow::statusLineLasts(connection, QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
        // The duration is turned into a plain qint64, so that both sides of the comparison have
        // the same type.
        QCOMPARE(got ? std::optional(qint64(got->count())) : std::nullopt, lasts);
    }

    void rowsShowStatusReconnectAndNotifications()
    {
        makeSignedIn();
        const dev::Integration& broken = onlyConnection();
        // Changed on the server before the pane is built, so the first list already contains a
        // broken connection.
        m_server->backend().integration(broken.id).status = u"auth_failed"_s;
        ConnectionsPane pane(*m_env);
        QTRY_VERIFY(isLoaded(pane));
        QCOMPARE(pane.rows().size(), m_server->backend().integrationList().size());
        const QList<dev::Integration>& listed = m_server->backend().integrationList();
        // Rows are compared by position, which also checks that the pane keeps the server's order.
        for (qsizetype i = 0; i < listed.size(); ++i) {
            ConnectionRow* row = pane.rows().at(i);
            QCOMPARE(row->findChild<QLabel*>(u"connectionLabel"_s)->text(), listed.at(i).label);
            if (listed.at(i).status == u"auth_failed"_s) {
                QCOMPARE(row->status()->text(), u"Stopped working — reconnect to start it again"_s);
                QVERIFY(row->reconnectButton());
                QCOMPARE(row->reconnectButton()->text(), u"Reconnect"_s);
            } else {
                QVERIFY(!row->reconnectButton());
                QVERIFY(row->status()->text().startsWith(listed.at(i).credentialHint + u" · "_s));
            }
        }
        // The loop would pass without ever reaching the Reconnect branch if no row were broken, so
        // this makes sure that one was.
        QVERIFY(std::ranges::any_of(pane.rows(), [](ConnectionRow* row) { return row->reconnectButton(); }));
        test::saveShot(pane, u"settings-connections.png"_s);

        // Both ways to connect something new lead to the Apps pane.
        pane.findChild<QPushButton*>(u"addConnection"_s)->click();
        QCOMPARE(m_env->preferences().settingsPane(), SettingsPane::apps);
    }

    // Started with connections, nothing in the panel opened: the rows have their bells, and so does
    // a connection made while the pane is open.
    void bellsFromTheFirstStart()
    {
        makeSignedIn();
        m_env->preferences().showPane(SettingsPane::connections);
        SettingsWindow window(*m_env);
        ConnectionsPane* pane = openConnections(window);
        QVERIFY(pane);
        QTRY_VERIFY_WITH_TIMEOUT(isLoaded(*pane), 10000);
        const dev::Integration& stripe = m_server->backend().integrationList().first();
        // Later steps rely on this connection being there from the start, so the test states which
        // one it expects.
        QCOMPARE(stripe.provider, u"stripe"_s);
        QTRY_VERIFY(rowOf(*pane, stripe.id) && rowOf(*pane, stripe.id)->notificationToggle());

        // The connection is made on the server without the pane's knowledge. The next call makes
        // the client ask for the list again, as it does after a trip to the browser.
        const QString added = m_server->backend().connectDirectly(u"shopify"_s);
        m_env->connections().connectionCompletedInBrowser();
        QTRY_VERIFY(rowOf(*pane, added));
        QTRY_VERIFY(rowOf(*pane, added)->notificationToggle());
    }

    // "Synced … ago" moves on while the pane is open, at the second its wording changes.
    void theSyncedTimeMovesWithTheClock()
    {
        makeSignedIn();
        // A copy of the record as it was, since the server's own entry is changed a few lines
        // below.
        const dev::Integration target = onlyConnection();
        // The others never synced: their lines do not move, so only this one's times wake the pane.
        for (const dev::Integration& other : m_server->backend().integrationList())
            m_server->backend().integration(other.id).lastSyncedAt.reset();
        dev::Integration& listed = m_server->backend().integration(target.id);
        listed.status = u"ok"_s;
        // Set against the test clock and not the real one, because the pane measures the age by
        // the test clock.
        listed.lastSyncedAt = m_clock.now().addSecs(-49);
        m_env->preferences().showPane(SettingsPane::connections);
        SettingsWindow window(*m_env);
        ConnectionsPane* pane = openConnections(window);
        QVERIFY(pane);
        QTRY_VERIFY_WITH_TIMEOUT(isLoaded(*pane), 10000);
        // Once the notification types and settings are in, the rows are not built again.
        QTRY_VERIFY(
            m_env->alertCentre().providerByIntegration().contains(target.id) && m_env->alertCentre().alertSettings());
        QCoreApplication::processEvents();
        // A QPointer turns null when its row is destroyed, which lets the test show later that the
        // same row was updated and not replaced.
        const QPointer<ConnectionRow> row = rowOf(*pane, target.id);
        QVERIFY(row);
        const QString lead = target.credentialHint + u" · synced "_s;
        QCOMPARE(row->status()->text(), lead + u"49 sec. ago"_s);
        // 49 and 10 make 59 seconds, the last value shown in seconds. One more second makes 60 and
        // the text changes to 1 min.
        m_clock.advance(10s);
        QTRY_COMPARE(row->status()->text(), lead + u"59 sec. ago"_s);
        m_clock.advance(1s);
        QTRY_COMPARE(row->status()->text(), lead + u"1 min. ago"_s);
        // 60 and 64 make 124 seconds, which reads 2 min. The pane has to wake by itself within
        // that time.
        m_clock.advance(64s);
        QTRY_COMPARE(row->status()->text(), lead + u"2 min. ago"_s);
        // The rows stay: an expanded list or an open menu is not rebuilt under the pointer.
        QVERIFY(row);

        // Hidden, the pane leaves the clock alone; shown again it catches up.
        window.hide();
        // Checked straight after hiding: the pane has to give up its wait at once. A sleeper left
        // behind would keep waking a pane that nobody sees.
        QCOMPARE(m_clock.sleeperCount(), 0);
        m_clock.advance(3600s);
        window.show();
        // 124 and 3600 make 3,724 seconds, one hour and a little over two minutes. Nothing woke
        // the pane while it was hidden, so the text is brought up to date by showing it.
        QTRY_COMPARE(row->status()->text(), lead + u"1 hr. ago"_s);
    }

    void renameSendsTheTrimmedName()
    {
        makeSignedIn();
        const dev::Integration target = onlyConnection();
        ConnectionsPane pane(*m_env);
        QTRY_VERIFY(isLoaded(pane));
        // Filled in by hand with the id and label, which is what this test needs to find the
        // connection and fill the field.
        Integration connection;
        connection.id = target.id;
        connection.label = target.label;
        pane.openRename(connection);
        RenameSheet* sheet = pane.renameSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->field()->text(), target.label);

        // A name made of blanks cannot be saved. Return has to respect that as well as the button,
        // so the sheet stays open.
        sheet->field()->setText(u" \t "_s);
        QVERIFY(!sheet->saveButton()->isEnabled());
        QTest::keyClick(sheet->field(), Qt::Key_Return);
        QVERIFY(sheet->isVisible());

        sheet->field()->setText(u"  Main account  "_s);
        QTest::keyClick(sheet->field(), Qt::Key_Return);
        QTRY_COMPARE(serverConnection(target.id)->label, u"Main account"_s);
        // The new name also has to reach the pane's own list, which may happen some time after the
        // server has stored it.
        QTRY_VERIFY(std::ranges::any_of(
            *pane.model()->connections(), [](const Integration& i) { return i.label == u"Main account"_s; }));
        // Looks at the body of the request, because a trimmed name on the server alone would not
        // show which side had trimmed it.
        QCOMPARE(m_server->requests(u"PATCH"_s, u"v1/integrations/"_s + target.id)
                     .first()
                     .json()
                     .value(u"label"_s)
                     .toString(),
            u"Main account"_s);
    }

    void disconnectDeletesAndKeepsTheLayout()
    {
        makeSignedIn();
        const dev::Integration target = onlyConnection();
        // A widget that shows this connection, so that the layout has something to lose.
        m_env->layoutModel().addWidget(test::metricWidget(u"w1"_s, target.provider, target.id, std::nullopt));
        ConnectionsPane pane(*m_env);
        QTRY_VERIFY(isLoaded(pane));
        Integration connection;
        connection.id = target.id;
        connection.label = target.label;
        pane.confirmRemoval(connection);
        QCOMPARE(pane.removalConfirmation()->text(), u"Disconnect "_s + target.label + u"?"_s);
        // The button is found by its text, so the test does not depend on the order of the
        // buttons, which differs between platforms.
        for (QAbstractButton* button : pane.removalConfirmation()->buttons()) {
            if (button->text() == u"Disconnect"_s)
                button->click();
        }
        QTRY_VERIFY(!serverConnection(target.id));
        QTRY_COMPARE(pane.rows().size(), m_server->backend().integrationList().size());
        // The widget still names the deleted connection: disconnecting does not touch the layout.
        QCOMPARE(m_env->layoutModel().layout().widgets.first().integrationId, std::optional(target.id));
        // No refresh is set off either. A reconnect, by contrast, does raise this number.
        QCOMPARE(m_env->refresher().refreshGeneration(), qint64(0));
    }

    // Return answers the dialog with Cancel: nothing is deleted and the row stays.
    void returnInTheDisconnectDialogKeepsTheConnection()
    {
        makeSignedIn();
        m_env->preferences().showPane(SettingsPane::connections);
        SettingsWindow window(*m_env);
        ConnectionsPane* pane = openConnections(window);
        QVERIFY(pane);
        QTRY_VERIFY_WITH_TIMEOUT(isLoaded(*pane), 10000);
        const dev::Integration target = onlyConnection();
        QVERIFY(rowOf(*pane, target.id));
        pane->confirmRemoval(rowOf(*pane, target.id)->connection());
        // The box may be deleted once it has been answered, so the pointer has to be able to turn
        // null.
        const QPointer<QMessageBox> box = pane->removalConfirmation();
        QVERIFY(box);
        // Keyboard focus is settled only when the window is active, and the next check reads it.
        QVERIFY(QTest::qWaitForWindowActive(box));
        // The box's keyboard rests on the button Return presses.
        auto* focused = qobject_cast<QPushButton*>(box->focusWidget());
        QVERIFY2(focused, box->focusWidget() ? box->focusWidget()->metaObject()->className() : "nothing");
        QCOMPARE(focused->text(), u"Cancel"_s);

        // Sent to the window and not to a button, so the key takes the way a real key press takes
        // and reaches whatever has the focus.
        QTest::keyClick(box->windowHandle(), Qt::Key_Return);
        QTRY_VERIFY(!box || !box->isVisible());
        // A list loaded after the answer has been asked for after any delete would have been.
        const qsizetype lists = m_server->requests(u"GET"_s, u"v1/integrations"_s).size();
        m_env->connections().connectionCompletedInBrowser();
        QTRY_VERIFY(m_server->requests(u"GET"_s, u"v1/integrations"_s).size() > lists);
        QCOMPARE(deletes(), 0);
        QVERIFY(serverConnection(target.id));
        QTRY_VERIFY(rowOf(*pane, target.id));
    }

    // The server drops the rename: the list stays, the sheet says what failed and saves again.
    void aFailedRenameKeepsEveryRow()
    {
        makeSignedIn();
        m_env->preferences().showPane(SettingsPane::connections);
        SettingsWindow window(*m_env);
        ConnectionsPane* pane = openConnections(window);
        QVERIFY(pane);
        QTRY_VERIFY_WITH_TIMEOUT(isLoaded(*pane), 10000);
        const dev::Integration target = onlyConnection();
        const qsizetype listed = m_server->backend().integrationList().size();
        QCOMPARE(pane->rows().size(), listed);
        // The script answers one request and is then used up, so the second try further down
        // reaches the real server.
        m_server->script(u"PATCH"_s, u"v1/integrations/"_s + target.id, dev::ScriptedAnswer::dropConnection());

        pane->openRename(rowOf(*pane, target.id)->connection());
        const QPointer<RenameSheet> sheet = pane->renameSheet();
        QVERIFY(sheet);
        sheet->field()->setText(u"Main account"_s);
        QTest::keyClick(sheet->field(), Qt::Key_Return);
        // isVisible is true only inside a window that is shown, which is why this test opens the
        // settings window and not a bare pane.
        QTRY_VERIFY(sheet->problem()->isVisible());
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->problem()->text(), u"The name was not saved. Could not reach Bright Ledger."_s);
        // The failure belongs to the sheet. If it put the model into Failed, the whole list would
        // be replaced by an error message.
        QVERIFY(isLoaded(*pane));
        QCOMPARE(pane->rows().size(), listed);
        QCOMPARE(serverConnection(target.id)->label, target.label);

        // The server answers again: Save tries once more and the sheet closes.
        QVERIFY(sheet->saveButton()->isEnabled());
        QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(serverConnection(target.id)->label, u"Main account"_s);
        // The sheet may be gone or merely hidden by now, and either counts as closed.
        QTRY_VERIFY(!sheet || !sheet->isVisible());
        QTRY_VERIFY(rowOf(*pane, target.id) && rowOf(*pane, target.id)->connection().label == u"Main account"_s);
        QCOMPARE(pane->rows().size(), listed);
    }

    // A list that could not be loaded offers to try again, and shows the rows once the server answers.
    void aFailedListTriesAgain()
    {
        makeSignedIn();
        // This failure runs out, unlike the sticky one in failuresReplaceTheList, so trying again
        // gets the real list.
        m_server->script(u"GET"_s, u"v1/integrations"_s, dev::ScriptedAnswer::reply(500).repeated(1));
        ConnectionsPane pane(*m_env);
        QTRY_VERIFY(problem(pane).has_value());
        auto* retry = pane.findChild<QPushButton*>(u"retryConnections"_s);
        QVERIFY(retry);
        retry->click();
        QTRY_COMPARE(pane.rows().size(), m_server->backend().integrationList().size());
    }

    void failuresReplaceTheList_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("message");
        QTest::newRow("signed out") << false << u"Sign in to manage your connections."_s;
        // A reply of 500 without a message leads to this general sentence.
        QTest::newRow("server error") << true << u"Could not reach Bright Ledger."_s;
    }
    void failuresReplaceTheList()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, message);
        if (signedIn) {
            makeSignedIn();
            m_server->script(u"GET"_s, u"v1/integrations"_s, dev::ScriptedAnswer::reply(500).sticky());
        } else {
            // Makes an environment without signing in, so the pane has to report the missing
            // session.
            makeEnvironment();
        }
        ConnectionsPane pane(*m_env);
        QTRY_COMPARE(problem(pane), std::optional(message));
        QVERIFY(pane.rows().isEmpty());
    }

    void reconnectAdoptsTheNewConnectionOnce()
    {
        makeSignedIn();
        const dev::Integration old = onlyConnection();
        m_server->backend().integration(old.id).status = u"auth_failed"_s;
        m_env->layoutModel().addWidget(test::metricWidget(u"w1"_s, old.provider, old.id, std::nullopt));
        ConnectionsPane pane(*m_env);
        QTRY_VERIFY(isLoaded(pane));
        // Takes the connection from the loaded list, as a press on the row's button would, so its
        // status and provider are the real ones.
        Integration connection = *std::ranges::find_if(
            *pane.model()->connections(), [&old](const Integration& i) { return i.id == old.id; });
        pane.startReconnect(connection);
        // Set by the call itself, before the link has been asked for, and kept until the new
        // connection has been adopted.
        QCOMPARE(pane.reconnecting(), std::optional(old.id));
        QTRY_COMPARE(m_opener.opened.size(), 1);

        // A poll before the browser finishes finds nothing new and deletes nothing.
        nextPoll();
        QCOMPARE(deletes(), 0);
        // The server now has both connections, the old and the new. The next poll finds the new
        // one and the adoption starts.
        const QString fresh = m_server->backend().approveConnect(sessionOf(m_opener.opened.first()));
        nextPoll();
        QTRY_VERIFY(!pane.reconnecting());
        QVERIFY(!serverConnection(old.id));
        // The new connection carries the old label, so to the user the account keeps its name.
        QCOMPARE(serverConnection(fresh)->label, old.label);
        QCOMPARE(deletes(), 1);
        // The widget now points to the new connection, so it does not have to be set up again. The
        // refresh checked below follows from that change of account.
        QCOMPARE(m_env->layoutModel().layout().widgets.first().integrationId, std::optional(fresh));
        QVERIFY(m_env->refresher().refreshGeneration() > 0);
    }

    void reconnectBeforeTheListLoadedDeletesNothing()
    {
        makeSignedIn();
        const dev::Integration old = onlyConnection();
        // A second connection of the same app exists before the trip: it must not be taken for the new one.
        const QString earlier = m_server->backend().connectDirectly(old.provider);
        // Holds back the first list for 300 ms, so that the reconnect starts while the pane does
        // not yet know which connections exist.
        m_server->script(u"GET"_s, u"v1/integrations"_s, dev::ScriptedAnswer::delayed(300ms));
        ConnectionsPane pane(*m_env);
        // Makes sure that the delay has worked. With a loaded list the test would pass without
        // trying the case it is for.
        QVERIFY(!isLoaded(pane));
        Integration connection;
        connection.id = old.id;
        connection.provider = old.provider;
        connection.label = old.label;
        pane.startReconnect(connection);
        QTRY_COMPARE(m_opener.opened.size(), 1);
        // Nobody approves the session, so none of the three polls has a new connection to find.
        // Taking the earlier one for new would lead to the old one being deleted.
        for (int poll = 0; poll < 3; ++poll)
            nextPoll();
        QCOMPARE(deletes(), 0);
        QVERIFY(serverConnection(old.id));
        QVERIFY(serverConnection(earlier));
        // The flow is still waiting for the browser and has neither finished nor given up.
        QCOMPARE(pane.reconnecting(), std::optional(old.id));
    }

    // Quitting while the adoption of a reconnected account waits on the server: the flow outlives
    // the pane, and whatever it awaited ends while the coordinator goes. It must touch nothing of
    // the coordinator after that, and above all never delete the old connection.
    void quittingMidReconnect_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("paneOpen");
        QTest::addColumn<qsizetype>("deleted");
        // Each row names the request during which the application quits. Here the link has not
        // arrived yet, so nothing has been opened.
        QTest::newRow("asking for the link") << u"POST"_s << u"v1/connect/*"_s << false << qsizetype(0);
        // The new connection exists but is still being renamed. The old one must not be deleted on
        // the strength of a rename that was cut short.
        QTest::newRow("renaming") << u"PATCH"_s << u"v1/integrations/*"_s << false << qsizetype(0);
        QTest::newRow("renaming, pane open") << u"PATCH"_s << u"v1/integrations/*"_s << true << qsizetype(0);
        // The request for the old connection had already gone out when the application quit, so
        // one delete is expected, and no second one.
        QTest::newRow("deleting the old one") << u"DELETE"_s << u"v1/integrations/*"_s << false << qsizetype(1);
    }
    void quittingMidReconnect()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(bool, paneOpen);
        QFETCH(qsizetype, deleted);
        makeSignedIn();
        const dev::Integration old = onlyConnection();
        m_server->backend().integration(old.id).status = u"auth_failed"_s;
        m_env->layoutModel().addWidget(test::metricWidget(u"w1"_s, old.provider, old.id, std::nullopt));
        auto pane = std::make_unique<ConnectionsPane>(*m_env);
        QTRY_VERIFY(isLoaded(*pane));
        const Integration connection = *std::ranges::find_if(
            *pane->model()->connections(), [&old](const Integration& i) { return i.id == old.id; });
        // The hold has to be in place before the flow starts, or the request could be answered
        // before the test gets to quit.
        holdAnswer(method, path);

        pane->startReconnect(connection);
        // The POST row stops at the request for the link. The others go on through the approval
        // and one poll, which brings the flow to the rename or the delete.
        if (method != u"POST"_s) {
            QTRY_COMPARE(m_opener.opened.size(), 1);
            m_server->backend().approveConnect(sessionOf(m_opener.opened.first()));
            nextPoll();
        }
        // As the application quits: the settings window goes before the coordinator.
        if (!paneOpen)
            pane.reset();
        destroyEnvironmentWhenAsked(method, path);
        // A check that fails inside the helper ends only the helper. Without this the test would
        // go on and report further failures that merely follow from the first.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(deletes(), deleted);
        // In the POST row the link must not be opened after the coordinator is gone, so the count
        // stays at zero there.
        QCOMPARE(m_opener.opened.size(), qsizetype(method == u"POST"_s ? 0 : 1));
        // What an open pane shows is left as it was: rebuilding would read the coordinator.
        if (pane)
            QVERIFY(isLoaded(*pane));
    }

    void aRefusedLinkIsNotOpened()
    {
        makeSignedIn();
        const dev::Integration old = onlyConnection();
        // A proper answer in every respect but the scheme of its link, which is http.
        m_server->script(u"POST"_s, u"v1/connect/"_s + old.provider,
            dev::ScriptedAnswer::reply(200,
                QJsonObject { { u"url"_s, u"http://example.com/connect/x"_s }, { u"connectorId"_s, old.provider },
                    { u"expiresIn"_s, 600 } }));
        ConnectionsPane pane(*m_env);
        QTRY_VERIFY(isLoaded(pane));
        Integration connection;
        connection.id = old.id;
        connection.provider = old.provider;
        pane.startReconnect(connection);
        // The flow is now asleep before its next poll, so it is past the point where it would have
        // opened the link. Checking the opener sooner would prove nothing.
        QTRY_VERIFY(m_clock.sleeperCount() > 0);
        QVERIFY(m_opener.opened.isEmpty());
        QTRY_VERIFY(!logLines(u"connections"_s).isEmpty());
        // The log names the host of the refused link, which tells a reader why no browser came up.
        QVERIFY(logLines(u"connections"_s).first().contains(u"example.com"_s));
    }
};

// The tests use real widgets, so this main function makes a QApplication before it runs them.
QTEST_MAIN(TestConnectionsPane)
#include "tst_connections_pane.moc"
