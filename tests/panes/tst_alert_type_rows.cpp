/*
 * Checks the list of alert types that can be switched on or off, in its notch and settings styles.
 * alertTypeRowState first merges a definition with an optional subscription into plain state,
 * which is tested as a table; AlertTypeRowsView then shows such states and reports clicks without
 * storing them. The last test renders the settings style and measures the contrast of the names.
 */
#include "panes/alerts/alert_type_rows.h"
#include "support/surface_probe.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace bl;

namespace {

// The two flags are easy to swap: first whether the type is on without a subscription, then
// whether the user may change it.
AlertDefinition definition(const QString& id, const QString& kind, bool defaultEnabled, bool configurable)
{
    AlertDefinition d;
    d.id = id;
    d.kind = kind;
    d.label = id + u" label"_s;
    d.methodology = u"How "_s + id + u" is worked out."_s;
    d.defaultEnabled = defaultEnabled;
    d.userConfigurable = configurable;
    return d;
}

// Without withThreshold the threshold stays unset, which is the case that makes a threshold type
// ask for a figure.
AlertSubscription subscription(const QString& typeId, bool enabled, bool withThreshold)
{
    AlertSubscription s;
    s.id = u"sub_"_s + typeId;
    s.integrationId = u"int_stripe"_s;
    s.typeId = typeId;
    s.enabled = enabled;
    if (withThreshold)
        s.threshold = AlertThreshold { u"revenue"_s, u"lt"_s, 100 };
    return s;
}

// Searches nested widgets too and skips labels without text. Visibility is not looked at, so a
// label that is merely hidden still counts.
QStringList labelTexts(const QWidget& view)
{
    QStringList out;
    for (const QLabel* label : view.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            out.append(label->text());
    return out;
}

} // namespace

class TestAlertTypeRows : public QObject {
    Q_OBJECT

private slots:
    void rowState_data()
    {
        QTest::addColumn<AlertDefinition>("def");
        QTest::addColumn<std::optional<AlertSubscription>>("sub");
        QTest::addColumn<bool>("isOn");
        QTest::addColumn<bool>("isEnabled");
        QTest::addColumn<bool>("noted");

        QTest::newRow("no subscription: the default") << definition(u"failed"_s, u"event"_s, true, true)
                                                      << std::optional<AlertSubscription>() << true << true << false;
        QTest::newRow("the subscription wins over the default")
            << definition(u"failed"_s, u"event"_s, true, true) << std::optional(subscription(u"failed"_s, false, false))
            << false << true << false;
        // The default is off but the subscription is on, and on wins: being locked disables the
        // switch without changing its value.
        QTest::newRow("not configurable: disabled, value kept")
            << definition(u"outage"_s, u"event"_s, false, false)
            << std::optional(subscription(u"outage"_s, true, false)) << true << false << false;
        QTest::newRow("threshold with a figure: no note")
            << definition(u"dip"_s, u"threshold"_s, false, true) << std::optional(subscription(u"dip"_s, true, true))
            << true << true << false;
        // The note depends on the missing figure and not on the switch: it shows here with the
        // type on, and in the next row with it off.
        QTest::newRow("threshold without a figure: note")
            << definition(u"dip"_s, u"threshold"_s, false, true) << std::optional(subscription(u"dip"_s, true, false))
            << true << true << true;
        QTest::newRow("threshold without a subscription: note")
            << definition(u"dip"_s, u"threshold"_s, false, true) << std::optional<AlertSubscription>() << false << true
            << true;
    }
    void rowState()
    {
        QFETCH(AlertDefinition, def);
        QFETCH(std::optional<AlertSubscription>, sub);
        QFETCH(bool, isOn);
        QFETCH(bool, isEnabled);
        QFETCH(bool, noted);
        const AlertTypeRowState notch = alertTypeRowState(def, sub, AlertTypeListStyle::notch);
        const AlertTypeRowState settings = alertTypeRowState(def, sub, AlertTypeListStyle::settings);
        QCOMPARE(notch.isOn, isOn);
        QCOMPARE(notch.isEnabled, isEnabled);
        QCOMPARE(notch.note.has_value(), noted);
        // The notch style doesn't mark locked types, while settings marks them exactly when the
        // switch is disabled.
        QCOMPARE(notch.showsAlwaysOn, false);
        QCOMPARE(settings.showsAlwaysOn, !isEnabled);
        if (noted) {
            // The wording differs by style: the notch sends the user to the settings window, where
            // the figure can be set, while settings only says that one is needed.
            QCOMPARE(*notch.note, u"Set a figure in Notification Settings to use this."_s);
            QCOMPARE(*settings.note, u"Needs a figure before it can notify you."_s);
        }
    }

    void noTypesShowOneLine()
    {
        for (AlertTypeListStyle style : { AlertTypeListStyle::notch, AlertTypeListStyle::settings }) {
            AlertTypeRowsView view(style);
            view.setRows({});
            // Comparing the whole list also proves that no other label text is left beside the
            // message.
            QCOMPARE(labelTexts(view), QStringList { u"This app doesn't send notifications yet."_s });
            QVERIFY(view.findChildren<QAbstractButton*>().isEmpty());
        }
    }

    void aToggleReportsTheWishAndShowsWhatItIsGiven()
    {
        for (AlertTypeListStyle style : { AlertTypeListStyle::notch, AlertTypeListStyle::settings }) {
            AlertTypeRowsView view(style);
            QList<std::pair<QString, bool>> wishes;
            view.setOnToggle([&](const QString& id, bool on) { wishes.append({ id, on }); });
            // Both types lack a subscription below, so their defaults decide: the locked one
            // starts on, the open one off.
            const AlertDefinition locked = definition(u"outage"_s, u"event"_s, true, false);
            const AlertDefinition open = definition(u"failed"_s, u"event"_s, false, true);
            view.setRows(
                { alertTypeRowState(open, std::nullopt, style), alertTypeRowState(locked, std::nullopt, style) });
            view.resize(300, 200);
            view.show();

            QAbstractButton* toggle = view.toggle(u"failed"_s);
            QVERIFY(toggle);
            QVERIFY(!toggle->isChecked());
            toggle->click();
            // One click gives exactly one wish, carrying the value asked for, true, and not the
            // current one.
            QCOMPARE(wishes, (QList<std::pair<QString, bool>> { { u"failed"_s, true } }));
            // A checkable button normally flips itself on click, so the view has to hold it at the
            // state it was given.
            QVERIFY(!toggle->isChecked()); // until the coordinator stores it

            QAbstractButton* lockedToggle = view.toggle(u"outage"_s);
            QVERIFY(lockedToggle->isChecked());
            QVERIFY(!lockedToggle->isEnabled());
            // Comparing with the style tests both directions: the text must be there in settings
            // and must be absent in the notch.
            QCOMPARE(labelTexts(view).contains(u"Always on"_s), style == AlertTypeListStyle::settings);
        }
    }

    // In the settings window a type that is always on keeps its name readable, 4.5:1 on the window's
    // ground, in either scheme and after the scheme changes under it.
    void aLockedTypesNameIsReadable()
    {
        // Each scheme's ground, text and the dim text of disabled controls.
        const auto scheme = [](bool dark) {
            const QColor ground = dark ? QColor(44, 44, 47) : QColor(255, 255, 255);
            const QColor text = dark ? QColor(240, 240, 245) : QColor(29, 29, 31);
            const QColor dim = dark ? QColor(110, 110, 116) : QColor(160, 160, 166);
            QPalette p;
            // All three groups are set because an unshown window doesn't paint as active, and a
            // group left out would bring in colours from the system.
            for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
                for (const QPalette::ColorRole role : { QPalette::Window, QPalette::Base, QPalette::Button })
                    p.setColor(group, role, ground);
                for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::ButtonText, QPalette::Text })
                    p.setColor(group, role, group == QPalette::Disabled ? dim : text);
            }
            return p;
        };
        QWidget window;
        window.setPalette(scheme(true));
        // The window is the parent and deletes the view, so the raw pointer needs no delete.
        auto* view = new AlertTypeRowsView(AlertTypeListStyle::settings, &window);
        const AlertTypeListStyle style = AlertTypeListStyle::settings;
        // The first type is locked and the second is not; the second shows that ordinary names
        // meet the same limit.
        view->setRows({ alertTypeRowState(definition(u"dispute"_s, u"event"_s, true, false), std::nullopt, style),
            alertTypeRowState(definition(u"failed"_s, u"event"_s, true, true), std::nullopt, style) });
        view->resize(320, 160);
        window.resize(320, 160);
        // The view is built under dark, so the second and third passes are real changes. Going
        // back to dark catches a colour kept from the light pass.
        for (const bool dark : { true, false, true }) {
            window.setPalette(scheme(dark));
            const QColor ground = scheme(dark).color(QPalette::Window);
            QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
            // DrawChildren leaves out the window's own background, so the ground is filled in by
            // hand for the text to be measured against.
            image.fill(ground);
            window.render(&image, {}, {}, QWidget::DrawChildren);
            for (const QString& id : { u"dispute"_s, u"failed"_s }) {
                const QAbstractButton* box = view->toggle(id);
                QVERIFY(box);
                // The name, right of the box's mark.
                const QRect name(box->mapTo(&window, QPoint(22, 0)), QSize(box->width() - 22, box->height()));
                // The area leaves out the first 22 units of the box, so a strongly coloured check
                // mark can't make up for a faint name.
                const double ink = test::inkContrast(image, name, ground);
                QVERIFY2(ink >= 4.5,
                    qPrintable(u"%1 in %2 at %3:1"_s.arg(id, dark ? u"dark"_s : u"light"_s).arg(ink, 0, 'f', 2)));
            }
        }
    }
};

// The moc include has to follow the class here too, since Q_OBJECT is used in a .cpp.
QTEST_MAIN(TestAlertTypeRows)
#include "tst_alert_type_rows.moc"
