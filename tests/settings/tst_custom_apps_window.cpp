// The Custom Apps pane in the settings window as a user meets it: a choice among an app's
// credentials that starts at its manifest's default, and an app's folder that wraps only at a "/".
#include "coordinator/custom_app_support.h"
#include "coordinator/environment_fixture.h"
#include "flaky_secret_store.h"
#include "settings/customapps/credential_field.h"
#include "settings/customapps/custom_apps_pane.h"
#include "settings/customapps/row_parts.h"
#include "settings/settings_window.h"
#include "settings_look_rules.h"
#include "support/image_probe.h"
#include "support/laid_out.h"
#include "support/recording_file_dialogs.h"
#include "support/temp_home.h"

#include <QClipboard>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QTextLayout>
#include <QtTest>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;

class TestCustomAppsWindow : public QObject, public EnvironmentFixture {
    Q_OBJECT

    RecordingFileDialogs m_dialogs;
    FlakySecretStore* m_secrets = nullptr;

    AppEnvironment& make()
    {
        auto deps = dependencies(serverInfo());
        deps.secretStore = flakyStoreMaker(m_secrets);
        m_env = std::make_unique<AppEnvironment>(std::move(deps));
        return *m_env;
    }

    QString pickedAcme(const QJsonObject& manifest) const
    {
        return writeAppFolder(m_home->file(u"picked"_s), u"acme-source"_s, manifest);
    }

    static void waitLoaded(custom_apps::ConnectorRow* row)
    {
        for (CredentialField* field : row->fields())
            QTRY_VERIFY(field->isLoaded() || field->problem());
    }

private slots:
    void init() { setUpEnvironment(); }
    void cleanup() { tearDownEnvironment(); }

    // A choice whose manifest names a default shows it, in the window as the user meets it (written
    // as images, light and dark, at scale 1 and 2); a stored choice stays. Showing writes nothing:
    // runs take the default themselves.
    void aChoiceStartsAtItsDefault_data()
    {
        QTest::addColumn<ColourScheme>("scheme");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("entries");
        for (const qreal scale : { 1.0, 2.0 }) {
            for (const ColourScheme scheme : { ColourScheme::light, ColourScheme::dark })
                QTest::addRow("nothing stored, %s @%dx", scheme == ColourScheme::dark ? "dark" : "light", int(scale))
                    << scheme << scale << std::optional<QString>() << u"Europe"_s << 2;
        }
        QTest::newRow("a choice stored") << ColourScheme::light << qreal(1) << std::optional(u"us"_s)
                                         << u"United States"_s << 2;
        // One an earlier version of the app offered: shown as stored, neither replaced nor hidden.
        QTest::newRow("a choice no longer offered")
            << ColourScheme::light << qreal(1) << std::optional(u"ap"_s) << u"ap"_s << 3;
    }

    void aChoiceStartsAtItsDefault()
    {
        QFETCH(ColourScheme, scheme);
        QFETCH(qreal, scale);
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, shown);
        QFETCH(int, entries);
        QJsonObject manifest = acmeApp();
        QJsonArray auth = manifest[u"auth"_s].toArray();
        auth.append(QJsonObject { { u"key"_s, u"region"_s }, { u"label"_s, u"Region"_s }, { u"type"_s, u"select"_s },
            { u"required"_s, false }, { u"default"_s, u"eu"_s },
            { u"options"_s,
                QJsonArray { QJsonObject { { u"value"_s, u"us"_s }, { u"label"_s, u"United States"_s } },
                    QJsonObject { { u"value"_s, u"eu"_s }, { u"label"_s, u"Europe"_s } } } } });
        manifest[u"auth"_s] = auth;
        make();
        QCOMPARE(m_env->customApps().loadAppFolder(pickedAcme(manifest)), std::nullopt);
        if (stored)
            m_secrets->m_storage.insert(u"plugin.acme.region"_s, *stored);
        m_env->preferences().showPane(SettingsPane::customApps);
        FixedColourScheme desktop(scheme);
        SettingsWindow window(*m_env);
        window.setColourSchemeSource(desktop);
        window.setFileDialogs(m_dialogs);
        QCursor::setPos(0, 0);
        window.show();
        auto* pane = qobject_cast<CustomAppsPane*>(window.detail());
        QVERIFY(pane);
        custom_apps::ConnectorRow* row = pane->row(u"acme"_s);
        QVERIFY(row);
        waitLoaded(row);
        QCOMPARE(row->fields().size(), 2);
        QComboBox* region = row->fields().at(1)->choiceInput();
        QVERIFY(region);
        QCOMPARE(region->currentText(), shown);
        // With a default there is always a choice: no empty entry.
        QCOMPARE(region->count(), entries);
        QCOMPARE(region->findText(u"—"_s), -1);
        QTest::qWait(200); // a write the showing set off would land by now
        QCOMPARE(m_secrets->writes, 0);
        QCOMPARE(m_secrets->m_storage.contains(u"plugin.acme.region"_s), stored.has_value());
        if (stored)
            return;
        QVERIFY(test::laidOut(window));
        saveArtifact(settings_look::drawn(window, scale),
            settings_look::lookName(u"settings-custom-apps-choice"_s, scheme, scale));
    }

    // However narrow the row, an app's folder wraps only after a "/", never at a hyphen or a dot
    // inside a name ("tip-" / "jar").
    void theFolderWrapsOnlyAfterASlash()
    {
        QJsonObject manifest = acmeApp();
        manifest[u"id"_s] = u"tip-jar"_s;
        make();
        QCOMPARE(m_env->customApps().loadAppFolder(pickedAcme(manifest)), std::nullopt);
        m_env->preferences().showPane(SettingsPane::customApps);
        SettingsWindow window(*m_env);
        window.setFileDialogs(m_dialogs);
        window.show();
        auto* pane = qobject_cast<CustomAppsPane*>(window.detail());
        QVERIFY(pane);
        custom_apps::ConnectorRow* row = pane->row(u"tip-jar"_s);
        QVERIFY(row);
        const QString folder = row->app().displayPath();
        QVERIFY(folder.endsWith(u"/tip-jar"_s));
        const QLabel* line = nullptr;
        for (const QLabel* label : row->findChildren<QLabel*>()) {
            QString plain = label->text();
            plain.remove(QChar(0x200B)).remove(QChar(0x2060)).replace(QChar(0x00A0), u' ');
            if (plain == custom_apps::appSummaryLine(row->app()))
                line = label;
        }
        QVERIFY(line);
        QVERIFY(line->wordWrap());
        const QString text = line->text();
        // Where the folder begins in the shown text: after the last "· ".
        const qsizetype folderStart = text.lastIndexOf(u"· "_s) + 2;
        const int widest = line->fontMetrics().horizontalAdvance(text) + 4;
        int wrapped = 0;
        for (int width = 20; width <= widest; ++width) {
            QTextLayout layout(text, line->font());
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine())
                l.setLineWidth(width);
            layout.endLayout();
            for (int i = 1; i < layout.lineCount(); ++i) {
                const int at = layout.lineAt(i).textStart();
                if (at <= folderStart)
                    continue;
                ++wrapped;
                QString before = text.left(at);
                while (!before.isEmpty() && (before.back() == QChar(0x200B) || before.back() == QChar(0x2060)))
                    before.chop(1);
                QVERIFY2(before.endsWith(u'/'),
                    qPrintable(u"at %1 px: \"%2\" / \"%3\""_s.arg(width).arg(before, text.mid(at))));
            }
        }
        // Narrow enough, the folder does wrap.
        QVERIFY(wrapped > 0);

        // What the user copies is the line as it is, not the marks that steer its wrapping.
        auto* selectable = const_cast<QLabel*>(line);
        selectable->setSelection(0, int(text.size()));
        QTest::keySequence(selectable, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), custom_apps::appSummaryLine(row->app()));
    }

    // The shown text's selection maps back to the same stretch of the original, spaces included.
    void aCopiedStretchIsTheOriginals_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<qsizetype>("start");
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<QString>("copied");
        const QString path = u"~/My Apps/tip-jar.v2/index"_s;
        const QString shown = custom_apps::pathBreakingAtSlashes(path);
        const qsizetype name = shown.indexOf(u"tip"_s);
        QTest::newRow("all") << path << qsizetype(0) << shown.size() << path;
        QTest::newRow("a space kept") << path << qsizetype(0) << shown.indexOf(u"Apps"_s) + 4 << u"~/My Apps"_s;
        QTest::newRow("one name") << path << name << shown.indexOf(u"v2"_s) + 2 - name << u"tip-jar.v2"_s;
        QTest::newRow("past the end") << path << name << shown.size() << u"tip-jar.v2/index"_s;
        QTest::newRow("nothing") << path << name << qsizetype(0) << QString();
    }

    void aCopiedStretchIsTheOriginals()
    {
        QFETCH(QString, original);
        QFETCH(qsizetype, start);
        QFETCH(qsizetype, length);
        QFETCH(QString, copied);
        const QString shown = custom_apps::pathBreakingAtSlashes(original);
        QVERIFY(shown != original);
        QCOMPARE(custom_apps::originalOf(original, shown, start, length), copied);
    }
};

QTEST_MAIN(TestCustomAppsWindow)
#include "tst_custom_apps_window.moc"
