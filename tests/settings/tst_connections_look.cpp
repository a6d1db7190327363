// The Connections pane as a user with a dozen connections sees it, light and dark at scale 1 and 2
// (written as images for a person to look at): every row whole and at its own height, an open
// notification list under its row, and the pane scrolling to its last row.
#include "coordinator/environment_fixture.h"
#include "panes/alerts/alert_type_list.h"
#include "settings/connections/connection_row.h"
#include "settings/connections/connections_pane.h"
#include "settings/settings_window.h"
#include "settings_look_rules.h"
#include "support/image_probe.h"
#include "support/laid_out.h"
#include "support/squeeze_probe.h"

#include <QScrollBar>
#include <QtTest>

using namespace bl;
using namespace Qt::StringLiterals;
using namespace bl::settings_look;

class TestConnectionsLook : public QObject, public test::EnvironmentFixture {
    Q_OBJECT

private slots:
    void init() { setUpEnvironment(); }
    void cleanup() { tearDownEnvironment(); }

    // A dozen connections, long names among them, one with its notification list open, at the
    // window's default size: each row at its own height, nothing cut or drawn over, and the pane
    // scrolls down to the last row.
    void aDozenConnectionsScroll_data() { addSchemeAndScaleRows(); }

    void aDozenConnectionsScroll()
    {
        QFETCH(ColourScheme, scheme);
        QFETCH(qreal, scale);
        makeEnvironment();
        signIn();
        dev::DevBackend& server = m_server->backend();
        const QList<std::pair<QString, QString>> more { { u"stripe"_s, u"Northwind Traders — EU subscriptions"_s },
            { u"paddle"_s, u"Lindqvist & Sons Software"_s }, { u"shopify"_s, u"Fernhill Ceramics Shop"_s },
            { u"github"_s, u"brightledger-desktop-monorepo"_s }, { u"plausible"_s, u"docs.fernhillceramics.co.uk"_s },
            { u"revenuecat"_s, u"Tide Tables (iOS and Android)"_s }, { u"polar"_s, u"Open Source Sponsorships"_s },
            { u"lemonsqueezy"_s, u"Lemon Squeezy — Course Sales"_s } };
        for (const auto& [provider, label] : more)
            server.integration(server.connectDirectly(provider)).label = label;
        QVERIFY(server.integrationList().size() >= 12);
        // The server's times are of its own clock: "synced 5 min. ago", not months ahead.
        m_clock.setNow(server.now());

        FixedColourScheme desktop(scheme);
        m_env->preferences().showPane(SettingsPane::connections);
        // The notification lists the application hands the window.
        SettingsWindow window(*m_env, [](AppEnvironment& owner, const QString& integrationId) {
            return new ConnectionNotifications(owner, integrationId);
        });
        window.setColourSchemeSource(desktop);
        QCursor::setPos(0, 0);
        window.show();
        QCOMPARE(window.size(), SettingsWindow::defaultSize);
        auto* pane = qobject_cast<ConnectionsPane*>(window.detail());
        QVERIFY(pane);
        QTRY_COMPARE_WITH_TIMEOUT(pane->rows().size(), server.integrationList().size(), 10000);
        const auto bells = [pane] {
            QList<ConnectionRow*> out;
            for (ConnectionRow* row : pane->rows()) {
                if (row->notificationToggle())
                    out.append(row);
            }
            return out;
        };
        QTRY_VERIFY_WITH_TIMEOUT(bells().size() >= 2, 10000);
        // A list of a few types, not the top one's, is opened with its bell, as a user opens it.
        const auto many = [this](ConnectionRow* row) {
            return m_env->alertCentre().alertDefinitionsForIntegration(row->connection().id).size() >= 3;
        };
        const QList<ConnectionRow*> withBells = bells();
        const auto chosen = std::find_if(withBells.begin() + 1, withBells.end(), many);
        QVERIFY(chosen != withBells.end());
        const QString opened = (*chosen)->connection().id;
        (*chosen)->notificationToggle()->click();
        ConnectionNotifications* list = nullptr;
        QTRY_VERIFY((list = pane->findChild<ConnectionNotifications*>()) && !list->rows()->rows().isEmpty());
        QVERIFY(test::laidOut(*pane));

        const QString name = lookName(u"settings-connections-dozen"_s, scheme, scale);
        QTRY_VERIFY2_WITH_TIMEOUT(cutOffLabels(pane).isEmpty(),
            qPrintable(name + u": cut off: "_s + cutOffLabels(pane).join(u", "_s)), 10000);
        const QStringList squeezed = test::squeezedWidgets(pane);
        QVERIFY2(squeezed.isEmpty(), qPrintable(name + u": squeezed: "_s + squeezed.join(u"; "_s)));
        // Top to bottom: each row as high as it asks, the open list whole under its row, none over the next.
        QList<QWidget*> stack;
        for (ConnectionRow* row : pane->rows()) {
            QCOMPARE(row->height(), row->sizeHint().height());
            stack.append(row);
        }
        // The open list whole: as high as its rows need at its width.
        const AlertTypeRowsView* types = list->rows();
        QVERIFY(types->isVisibleTo(pane));
        QVERIFY(types->hasHeightForWidth());
        QVERIFY2(types->height() >= types->heightForWidth(types->width()),
            qPrintable(u"%1 px high, needs %2"_s.arg(types->height()).arg(types->heightForWidth(types->width()))));
        stack.append(list);
        const auto top = [pane](const QWidget* w) { return w->mapTo(pane, QPoint(0, 0)).y(); };
        std::ranges::sort(stack, {}, top);
        for (qsizetype i = 1; i < stack.size(); ++i)
            QVERIFY2(top(stack[i - 1]) + stack[i - 1]->height() <= top(stack[i]), qPrintable(name));
        const qsizetype openedAt = stack.indexOf(list);
        QVERIFY(openedAt > 0);
        QCOMPARE(qobject_cast<ConnectionRow*>(stack.at(openedAt - 1))->connection().id, opened);
        test::saveArtifact(drawn(window, scale), name + u"-top"_s);

        // The pane scrolls, down to the last row shown whole.
        QScrollBar* bar = pane->scrollArea()->verticalScrollBar();
        QVERIFY(bar->isVisible());
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        QWidget* last = stack.last();
        QCOMPARE(last->visibleRegion().boundingRect(), last->rect());
        test::saveArtifact(drawn(window, scale), name + u"-end"_s);

        // The desktop's scheme changes: the pane is drawn in the other one where the user is,
        // scrolled as it was, its list still open.
        const int at = bar->value();
        const QColor before = window.palette().color(QPalette::Window);
        desktop.set(scheme == ColourScheme::dark ? ColourScheme::light : ColourScheme::dark);
        QVERIFY(window.palette().color(QPalette::Window) != before);
        auto* now = qobject_cast<ConnectionsPane*>(window.detail());
        QVERIFY(now);
        QTRY_VERIFY(now->findChild<ConnectionNotifications*>());
        QCOMPARE(now->showingNotifications(), QSet<QString> { opened });
        QCOMPARE(now->scrollArea()->verticalScrollBar()->value(), at);
        QVERIFY(test::laidOut(window));
        test::saveArtifact(drawn(window, scale), name + u"-end-after-a-scheme-change"_s);
    }
};

QTEST_MAIN(TestConnectionsLook)
#include "tst_connections_look.moc"
