/*
 * Runs the real alert centre pane against an AppEnvironment and the development server, clicking
 * and typing as a user would. Some tests sign in and use the server's alerts; others take a
 * recording environment and put snapshots, loading flags or problems straight into it through
 * CoordinatorTestAccess. Results are read in three places: the pane's widgets, the alert centre's
 * state and the requests the server recorded. Changes are shown locally at once while requests
 * follow asynchronously, so server checks wait with QTRY_COMPARE.
 */
#include "backend/api_client.h"
#include "backend/auth_store.h"
#include "coordinator/startup_fixture.h"
#include "core/logic/iso8601.h"
#include "pane_artifacts.h"
#include "panes/alerts/alert_centre_pane.h"
#include "panes/alerts/alert_row.h"
#include "panes/alerts/alert_sidebar.h"
#include "panes/alerts/alert_type_list.h"
#include "panes/common/plain_buttons.h"
#include "support/coordinator_test_access.h"
#include "support/coro.h"
#include "tiles/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <algorithm>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Backdrop for the saved pictures only; no check depends on it.
const QColor kPanel(18, 18, 20);

} // namespace

// QObject has to stay the first base class, because moc requires it.
class TestAlertCentrePane : public QObject, StartupFixture {
    Q_OBJECT

    // Signed in, with the notification types the catalogue brings.
    AppEnvironment& startSignedIn()
    {
        AppEnvironment& env = startSignedInWithAlerts();
        // Waits for the catalogue before going on: the type list and its toggles need the
        // definitions it brings.
        env.alertCentre().absorbCatalogue(run(env.api().fetchCatalogue()).allConnectors());
        // Forgets the requests made while signing in, so the tests can count their own from zero.
        m_server->clearRequests();
        return env;
    }

    // The pane as the notch shows it.
    std::unique_ptr<AlertCentrePane> makePane(AppEnvironment& env)
    {
        auto pane = std::make_unique<AlertCentrePane>(env);
        pane->resize(640, 380);
        // Shown for real, because isVisible() is false for every child of a hidden window. The
        // pane works on env, which must outlive it.
        pane->show();
        return pane;
    }

    // A connection of the snapshot with unread alerts.
    static AlertConnectionSummary busyConnection(const AppEnvironment& env)
    {
        for (const AlertConnectionSummary& summary : env.alertCentre().alertSnapshot().connections)
            if (summary.integrationId && summary.unread > 0)
                return summary;
        // With no match the summary has no integrationId, so callers check that or use it at their
        // own cost.
        return {};
    }

    // Finds a row by its exact text and returns null when there is none; the first of two equal
    // titles wins.
    static AlertSidebarRow* sidebarRow(const AlertCentrePane& pane, const QString& title)
    {
        for (AlertSidebarRow* row : pane.sidebarRows())
            if (row->text() == title)
                return row;
        return nullptr;
    }

private slots:
    void init() { setUpEnvironment(); }
    void cleanup()
    {
        // Drops scripted answers such as the 500 of the failed save, so they do not outlast the
        // test that set them.
        m_server->clearScripts();
        tearDownEnvironment();
    }

    void fixtureAlertsGroupByDay()
    {
        AppEnvironment& env = startSignedIn();
        // One alert whose time cannot be read, at the end of the list.
        AlertSnapshot snapshot = env.alertCentre().alertSnapshot();
        // A copy of a real alert keeps every other field plausible. It gets its own id because the
        // pane tells rows apart by it.
        NotchAlert odd = snapshot.alerts.constLast();
        odd.id = u"odd"_s;
        odd.title = u"A time nobody can read"_s;
        odd.occurredAt = u"someday"_s;
        snapshot.alerts.append(odd);
        CoordinatorTestAccess::setAlertSnapshot(env, snapshot);

        auto pane = makePane(env);
        QCOMPARE(pane->body(), AlertCentrePane::Body::list);
        const QStringList captions = pane->dayCaptions();
        // Today, Yesterday, at least one dated day and the "Earlier" of the unreadable alert make
        // four.
        QVERIFY2(captions.size() >= 4, qPrintable(captions.join(u", "_s)));
        QCOMPARE(captions.first(), u"Today"_s);
        QCOMPARE(captions.at(1), u"Yesterday"_s);
        QCOMPARE(captions.last(), u"Earlier"_s);
        QVERIFY(!captions.at(2).isEmpty() && captions.at(2) != u"Earlier"_s);
        // Grouping must neither lose an alert nor show one twice.
        QCOMPARE(pane->alertRows().size(), snapshot.alerts.size());

        // The sidebar: "All" with the unread count, a caption, one row per connection.
        const QList<AlertSidebarRow*> rows = pane->sidebarRows();
        // Row 0 is "All", so connection n of the snapshot sits in row n + 1.
        QCOMPARE(rows.size(), snapshot.connections.size() + 1);
        QCOMPARE(rows.first()->count(), snapshot.unread);
        QVERIFY(rows.first()->isHighlighted());
        QVERIFY(pane->connectionsCaption());
        QCOMPARE(rows.at(1)->count(), snapshot.connections.first().unread);
        QCOMPARE(pane->loadEarlierButton()->isVisible(), snapshot.hasMore);
        snapshotWidget(*pane, u"alert_centre_list"_s, kPanel);
    }

    void searchFiltersTitlesBodiesAndLabels()
    {
        AppEnvironment& env = startSignedIn();
        auto pane = makePane(env);
        const NotchAlert target = env.alertCentre().alertSnapshot().alerts.first();

        // Typed in capitals to show that the search ignores case.
        QTest::keyClicks(pane->searchField(), target.title.toUpper());
        QVERIFY(pane->clearButton()->isVisible());
        // A search hides "Load earlier" whatever the snapshot's hasMore says.
        QVERIFY(!pane->loadEarlierButton()->isVisible());
        const QList<AlertRow*> byTitle = pane->alertRows();
        QVERIFY(!byTitle.isEmpty());
        for (const AlertRow* row : byTitle)
            QVERIFY(row->alert().title.contains(target.title, Qt::CaseInsensitive));

        // setText() replaces the query, so this search is for the label alone.
        pane->searchField()->setText(target.connectionLabel);
        for (const AlertRow* row : pane->alertRows())
            QCOMPARE(row->alert().connectionLabel, target.connectionLabel);

        pane->searchField()->setText(u"zzz no such thing"_s);
        QCOMPARE(pane->body(), AlertCentrePane::Body::empty);
        QCOMPARE(pane->emptyLabel()->text(), u"Nothing matches “zzz no such thing”."_s);

        // Blanks filter nothing, but count as a search for the clear button and "Load earlier".
        pane->searchField()->setText(u"   "_s);
        QCOMPARE(pane->alertRows().size(), env.alertCentre().alertSnapshot().alerts.size());
        QVERIFY(pane->clearButton()->isVisible());
        QVERIFY(!pane->loadEarlierButton()->isVisible());
        QTest::mouseClick(pane->clearButton(), Qt::LeftButton);
        QCOMPARE(pane->query(), QString());
        QVERIFY(!pane->clearButton()->isVisible());
    }

    void markAllReadForOneConnection()
    {
        AppEnvironment& env = startSignedIn();
        auto pane = makePane(env);
        const AlertConnectionSummary busy = busyConnection(env);
        QVERIFY(busy.integrationId);
        // The expected IDs are collected before the click, since marking them read changes the
        // snapshot they come from.
        QStringList unreadIDs;
        for (const NotchAlert& alert : env.alertCentre().alertSnapshot().alerts)
            if (alert.integrationId == busy.integrationId && !alert.read)
                unreadIDs.append(alert.id);

        // Choosing the connection narrows the button to its alerts and brings up the gear, which
        // belongs to a single connection.
        QTest::mouseClick(sidebarRow(*pane, busy.label), Qt::LeftButton);
        QCOMPARE(pane->selection(), AlertSelection::connection(*busy.integrationId));
        QVERIFY(pane->gearButton()->isVisible());
        QVERIFY(pane->markAllReadButton()->isEnabled());
        // Taken before the click for the same reason: with 5 unread in all and 2 of them here,
        // "All" must show 3 afterwards.
        const qint64 allBefore = env.alertCentre().alertSnapshot().unread;

        QTest::mouseClick(pane->markAllReadButton(), Qt::LeftButton);
        // Exactly one request carries all the IDs, rather than one request for each alert.
        QTRY_COMPARE(m_server->requests(u"POST"_s, u"v1/notifications/read"_s).size(), 1);
        const QJsonObject body
            = QJsonDocument::fromJson(m_server->requests(u"POST"_s, u"v1/notifications/read"_s).first().body).object();
        QStringList sent;
        for (const QJsonValue& id : body.value(u"ids"_s).toArray())
            sent.append(id.toString());
        // The order of the IDs in the request does not matter, so both lists are sorted before
        // comparing.
        std::sort(sent.begin(), sent.end());
        std::sort(unreadIDs.begin(), unreadIDs.end());
        QCOMPARE(sent, unreadIDs);

        // Nothing is left to mark in this selection, so the button is disabled and takes the
        // tertiary text colour.
        QVERIFY(!pane->markAllReadButton()->isEnabled());
        QCOMPARE(pane->markAllReadButton()->currentColour(), NotchTheme::textTertiary());
        QCOMPARE(sidebarRow(*pane, busy.label)->count(), 0);
        // A count of zero shows no text rather than "0".
        QCOMPARE(sidebarRow(*pane, busy.label)->countText(), QString());
        QCOMPARE(pane->sidebarRows().first()->count(), allBefore - unreadIDs.size());
    }

    void hoverShowsTheRowsActions()
    {
        AppEnvironment& env = startSignedIn();
        auto pane = makePane(env);
        AlertRow* first = pane->alertRows().first();
        AlertRow* second = pane->alertRows().at(1);
        // The enter event is sent directly, so the result does not depend on where the real
        // pointer is.
        hover(first, true);
        QCOMPARE(pane->hoveredID(), std::optional(first->alert().id));
        QVERIFY(first->isHovered() && !second->isHovered());
        QVERIFY(first->actionButtons().first()->isVisible());
        snapshotWidget(*pane, u"alert_centre_hover"_s, kPanel);
        // Leaving clears the pane's hovered ID as well as the row's buttons.
        hover(first, false);
        QCOMPARE(pane->hoveredID(), std::nullopt);
        QVERIFY(!first->actionButtons().first()->isVisible());
    }

    void openingAnAlertMarksItReadAndOpensSafeLinks()
    {
        AppEnvironment& env = startSignedIn();
        AlertSnapshot snapshot = env.alertCentre().alertSnapshot();
        // One https and one plain http link: both alerts become read, but only the first link may
        // reach the opener.
        snapshot.alerts[0].url = u"https://example.com/a"_s;
        snapshot.alerts[1].url = u"http://example.com/b"_s;
        CoordinatorTestAccess::setAlertSnapshot(env, snapshot);
        auto pane = makePane(env);

        // A point near the top is given because a click without one lands in the middle of the
        // row.
        QTest::mouseClick(pane->alertRows().at(0), Qt::LeftButton, {}, QPoint(60, 6));
        QTest::mouseClick(pane->alertRows().at(1), Qt::LeftButton, {}, QPoint(60, 6));
        // Checked without waiting, as the link is opened during the click and not after the
        // server's answer.
        QCOMPARE(m_opener.opened, QList<QUrl> { QUrl(u"https://example.com/a"_s) });
        // Two alerts opened one after the other send two requests.
        QTRY_COMPARE(m_server->requests(u"POST"_s, u"v1/notifications/read"_s).size(), 2);
        QVERIFY(env.alertCentre().alertSnapshot().alerts.at(0).read);
        QVERIFY(env.alertCentre().alertSnapshot().alerts.at(1).read);
    }

    void stopTellingMeThisTurnsTheSubscriptionOff()
    {
        AppEnvironment& env = startSignedIn();
        auto pane = makePane(env);
        // The newest alert whose type has a subscription that is on.
        const auto subscribed = [&env](const NotchAlert& a) {
            // An alert without a connection has no subscription, so it is passed over before the
            // lookup.
            const auto s = a.integrationId ? env.alertCentre().subscription(*a.integrationId, a.typeId) : std::nullopt;
            return s && s->enabled;
        };
        const QList<AlertRow*> rows = pane->alertRows();
        const auto it = std::find_if(rows.begin(), rows.end(), [&](AlertRow* r) { return subscribed(r->alert()); });
        QVERIFY(it != rows.end());
        // Held by value, so the checks after the click do not depend on the row still being there.
        const NotchAlert alert = (*it)->alert();

        // The row's action buttons show only under the pointer, so the hover has to come before
        // the click.
        hover(*it, true);
        QTest::mouseClick((*it)->actionButtons().at(1), Qt::LeftButton); // "Stop telling me this"
        QTRY_COMPARE(m_server->requests(u"PUT"_s, u"v1/notifications/settings"_s).size(), 1);
        // The subscription is read from the alert centre again on each try, until it is off.
        QTRY_VERIFY(!env.alertCentre().subscription(*alert.integrationId, alert.typeId)->enabled);
        QCOMPARE(env.alertCentre().alertsProblem(), std::nullopt);
    }

    void aFailedSaveTurnsTheToggleBack()
    {
        AppEnvironment& env = startSignedIn();
        auto pane = makePane(env);
        const AlertConnectionSummary busy = busyConnection(env);
        // The gear manages the selected connection, so the selection comes first.
        QTest::mouseClick(sidebarRow(*pane, busy.label), Qt::LeftButton);
        QTest::mouseClick(pane->gearButton(), Qt::LeftButton);
        QCOMPARE(pane->body(), AlertCentrePane::Body::typeList);
        AlertTypeList* list = pane->typeList();
        QVERIFY(list);
        QCOMPARE(list->connectionName(), busy.label);

        const QList<AlertDefinition> types = env.alertCentre().alertDefinitionsForIntegration(*busy.integrationId);
        QVERIFY(!types.isEmpty());
        // Only a type the user may configure can be switched, so the test looks for the first of
        // those.
        const auto configurable
            = std::find_if(types.begin(), types.end(), [](const AlertDefinition& d) { return d.userConfigurable; });
        QVERIFY(configurable != types.end());
        QAbstractButton* toggle = list->rows()->toggle(configurable->id);
        QVERIFY(toggle);
        const bool before = toggle->isChecked();

        // The answer is not sticky: it is meant for the one save below.
        m_server->script(u"PUT"_s, u"v1/notifications/settings"_s, dev::ScriptedAnswer::reply(500));
        QList<bool> seen;
        // Records the subscription at each change. With a toggle that was on, it must see false as
        // the click takes effect and true when the failed save is undone.
        connect(&env.alertCentre(), &AlertCentre::alertSettingsChanged, this,
            [&] { seen.append(env.alertCentre().subscription(*busy.integrationId, configurable->id)->enabled); });
        toggle->click();
        QTRY_COMPARE(seen, (QList<bool> { !before, before }));
        // The toggle is looked up again through the list, not through the earlier pointer, in case
        // the rows were rebuilt.
        QTRY_COMPARE(list->rows()->toggle(configurable->id)->isChecked(), before);
        QCOMPARE(env.alertCentre().alertsProblem(), std::optional(u"Couldn't save that. Try again."_s));
        snapshotWidget(*pane, u"alert_centre_types"_s, kPanel);

        QTest::mouseClick(list->backButton(), Qt::LeftButton);
        // Back ends managing, and the selected connection's list returns.
        QCOMPARE(pane->managing(), std::nullopt);
        QCOMPARE(pane->body(), AlertCentrePane::Body::list); // the problem shows only without alerts
    }

    void theTypeListNotesThresholdsWithoutAFigure()
    {
        AppEnvironment& env = startSignedIn();
        // Find a connection with a threshold type and take its figure away.
        std::optional<AlertSettings> settings = env.alertCentre().alertSettings();
        QVERIFY(settings);
        QString integration;
        QString typeId;
        // Taken by reference, so the reset changes the settings copy that is put back below. The
        // loop stops at the first threshold, as one is enough.
        for (AlertSubscription& s : settings->subscriptions) {
            if (s.threshold) {
                s.threshold.reset();
                integration = s.integrationId;
                typeId = s.typeId;
                break;
            }
        }
        // Fails here if the server's data has no subscription with a threshold, instead of passing
        // without testing anything.
        QVERIFY(!integration.isEmpty());
        // The settings go in before the list is built, so it is created with the figure already
        // missing.
        CoordinatorTestAccess::setAlertSettings(env, settings);
        // Built alone, without the pane, so its callback has nothing to do.
        AlertTypeList list(env, integration, [] {});
        QLabel* note = nullptr;
        for (QLabel* label : list.findChildren<QLabel*>())
            if (label->text() == u"Set a figure in Notification Settings to use this."_s)
                note = label;
        QVERIFY(note);
        const auto summary = std::find_if(env.alertCentre().alertSnapshot().connections.begin(),
            env.alertCentre().alertSnapshot().connections.end(),
            [&](const AlertConnectionSummary& s) { return s.integrationId == integration; });
        // The heading is the summary's label, or plain "Connection" when the snapshot has no
        // summary for the ID.
        QCOMPARE(list.connectionName(),
            summary == env.alertCentre().alertSnapshot().connections.end() ? u"Connection"_s : summary->label);

        // An unknown connection still gives a usable list, just without rows.
        AlertTypeList unknown(env, u"int_nowhere"_s, [] {});
        QCOMPARE(unknown.connectionName(), u"Connection"_s);
        QVERIFY(unknown.rows()->rows().isEmpty());
    }

    void bodyStates_data()
    {
        QTest::addColumn<bool>("withAlerts");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("problem");
        // The enum travels as an int, which needs no metatype and prints readably when a
        // comparison fails.
        QTest::addColumn<int>("body");
        QTest::addColumn<QString>("artifact");
        QTest::newRow("loading") << false << true << false << int(AlertCentrePane::Body::loading)
                                 << u"alert_centre_loading"_s;
        QTest::newRow("problem") << false << false << true << int(AlertCentrePane::Body::problem)
                                 << u"alert_centre_problem"_s;
        QTest::newRow("nothing at all") << false << false << false << int(AlertCentrePane::Body::empty)
                                        << u"alert_centre_empty"_s;
        // Alerts win over both other states: a reload or an error does not take away a list
        // already there.
        QTest::newRow("loading with alerts") << true << true << false << int(AlertCentrePane::Body::list) << QString();
        QTest::newRow("problem with alerts") << true << false << true << int(AlertCentrePane::Body::list) << QString();
    }
    void bodyStates()
    {
        QFETCH(bool, withAlerts);
        QFETCH(bool, loading);
        QFETCH(bool, problem);
        QFETCH(int, body);
        QFETCH(QString, artifact);
        AppEnvironment& env = makeRecordingEnvironment();
        AlertSnapshot snapshot;
        if (withAlerts) {
            // One unread alert but no connection summaries: enough for the list and the button,
            // while the sidebar caption stays away.
            NotchAlert a;
            a.id = u"x"_s;
            a.integrationId = u"int_a"_s;
            a.provider = u"stripe"_s;
            a.title = u"Payment failed"_s;
            a.occurredAt = ISO8601::format(m_clock.now());
            snapshot.alerts = { a };
            snapshot.unread = 1;
        }
        CoordinatorTestAccess::setAlertSnapshot(env, snapshot);
        CoordinatorTestAccess::setAlertsLoading(env, loading);
        CoordinatorTestAccess::setAlertsProblem(env, problem ? std::optional(u"You're offline."_s) : std::nullopt);
        auto pane = makePane(env);
        QCOMPARE(int(pane->body()), body);
        QVERIFY(!pane->connectionsCaption()); // no connections, no caption
        // The button follows unread alerts, not the body state.
        QCOMPARE(pane->markAllReadButton()->isEnabled(), withAlerts);
        if (pane->body() == AlertCentrePane::Body::problem) {
            QCOMPARE(pane->problemLabel()->text(), u"You're offline."_s);
            m_server->clearRequests();
            QTest::mouseClick(pane->retryButton(), Qt::LeftButton);
            QVERIFY(!env.alertCentre().alertsLoading()); // no feed while signed out: set and cleared at once
        }
        if (pane->body() == AlertCentrePane::Body::empty) {
            QLabel* label = pane->emptyLabel();
            QCOMPARE(label->text(),
                u"Nothing to report.\nFailed payments, unusual numbers and sync problems show up here."_s);
            // Lays the pane out now, since the label's size is final only after the pending layout
            // request.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QVERIFY(label->width() <= 260);
            // Wrapped text needs more height the narrower it gets, so the height is checked
            // against the width the label really has.
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), "the message is cut off");
        }
        // The rows that show a list give no name and save no picture.
        if (!artifact.isEmpty())
            snapshotWidget(*pane, artifact, kPanel);
    }

    void focus_data()
    {
        QTest::addColumn<std::optional<AlertFocus>>("focus");
        QTest::addColumn<AlertSelection>("selection");
        // int_b is not in any snapshot here; the focus selects it all the same.
        QTest::newRow("a connection") << std::optional(AlertFocus { u"int_b"_s, u"a1"_s })
                                      << AlertSelection::connection(u"int_b"_s);
        // An alert alone names no connection, so the selection stays at "All".
        QTest::newRow("only an alert") << std::optional(AlertFocus { std::nullopt, u"a1"_s }) << AlertSelection::all();
        QTest::newRow("none") << std::optional<AlertFocus>() << AlertSelection::all();
    }
    void focus()
    {
        QFETCH(std::optional<AlertFocus>, focus);
        QFETCH(AlertSelection, selection);
        AppEnvironment& env = makeRecordingEnvironment();
        // Set before the pane exists, as a tapped banner or a developer switch does.
        m_port->focus = focus;
        auto pane = makePane(env);
        QCOMPARE(pane->selection(), selection);
        // The pane takes the focus while it is built and clears it, so one request is not applied
        // twice.
        QCOMPARE(m_port->focus, std::nullopt);
    }

    void aFocusKeepsAnOpenTypeList()
    {
        AppEnvironment& env = makeRecordingEnvironment();
        AlertSnapshot snapshot;
        // In the sidebar these become rows 1 and 2, after "All" in row 0.
        snapshot.connections
            = { { u"int_a"_s, u"stripe"_s, u"Shop"_s, 0, 0 }, { std::nullopt, u"unknown"_s, u""_s, 0, 0 } };
        CoordinatorTestAccess::setAlertSnapshot(env, snapshot);
        auto pane = makePane(env);
        // The summary without a connection is highlighted with "All" and selects "All".
        QVERIFY(pane->sidebarRows().at(2)->isHighlighted());
        // Selecting a real connection ends the highlight that row 2 shared with "All".
        QTest::mouseClick(pane->sidebarRows().at(1), Qt::LeftButton);
        QVERIFY(!pane->sidebarRows().at(2)->isHighlighted());
        QTest::mouseClick(pane->gearButton(), Qt::LeftButton);
        QCOMPARE(pane->managing(), std::optional(u"int_a"_s));

        // A focus that arrives while the pane is open is applied by applyFocus(). It moves the
        // selection to int_z but leaves the type list on int_a.
        m_port->focus = AlertFocus { u"int_z"_s, std::nullopt };
        pane->applyFocus();
        QCOMPARE(pane->selection(), AlertSelection::connection(u"int_z"_s));
        QCOMPARE(pane->managing(), std::optional(u"int_a"_s));
        QCOMPARE(m_port->focus, std::nullopt);

        // A click in the sidebar, unlike a focus, closes the type list along with changing the
        // selection.
        QTest::mouseClick(pane->sidebarRows().at(2), Qt::LeftButton);
        QCOMPARE(pane->selection(), AlertSelection::all());
        QCOMPARE(pane->managing(), std::nullopt);
        QVERIFY(pane->sidebarRows().at(0)->isHighlighted());
    }

    void theSettingsButtonOpensNotifications()
    {
        AppEnvironment& env = makeRecordingEnvironment();
        int opened = 0;
        // A counter stands in for the settings window, so the test sees that it was asked for
        // once.
        env.preferences().attachSettingsWindow([&] { ++opened; });
        auto pane = makePane(env);
        QTest::mouseClick(pane->settingsButton(), Qt::LeftButton);
        QCOMPARE(opened, 1);
        // The window must also open on the right page, so the chosen pane is checked along with
        // the count.
        QCOMPARE(env.preferences().settingsPane(), SettingsPane::notifications);
    }
};

QTEST_MAIN(TestAlertCentrePane)
#include "tst_alert_centre_pane.moc"
