// The panel's body while signed out: the sign-in capsule and its faces, the address offered when no
// browser opened, and Escape.
#include "notch/panel/hello_mark.h"
#include "notch/panel/signed_out_prompt.h"
#include "panel_fixture.h"
#include "platform/motion.h"
#include "support/glyph_probe.h"
#include "support/recording_clipboard.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace bl;
using namespace bl::test;
using namespace Qt::StringLiterals;

namespace {

// The panel opened, signed out, on its prompt.
SignedOutNotch* showSignedOutPrompt(PanelHost& host)
{
    test::editInputs(host.view, [&](NotchPanelInputs& in) { in.isSignedIn = false; });
    host.view.setPresentation(NotchPresentation::expanded);
    host.content->show();
    host.settle();
    return qobject_cast<SignedOutNotch*>(host.content->body());
}
} // namespace

class TestSignedOutPrompt : public QObject {
    Q_OBJECT
private slots:
    void signedOutPromptButton()
    {
        PanelHost host;
        auto* prompt = showSignedOutPrompt(host);
        QVERIFY(prompt);
        QCOMPARE(prompt->height(), 226 - 16);
        SignInButton* button = prompt->button();
        QCOMPARE(button->face(), SignInButton::Face::signIn);
        QCOMPARE(button->toolTip(), u"Opens your browser to sign in"_s);
        button->setHovering(true);
        QCOMPARE(button->face(), SignInButton::Face::signIn);
        QCOMPARE(button->fillOpacity(), 1.0);
        button->click();
        QCOMPARE(button->labelAnimation()->state(), QAbstractAnimation::Stopped); // hover changed nothing
        test::editInputs(host.view, [&](NotchPanelInputs& in) { in.isSigningIn = true; });
        QCOMPARE(button->labelAnimation()->animation(), Motion::easeOut(0.15));
        QCOMPARE(button->toolTip(), u"Stop waiting for the browser"_s);
        QCOMPARE(button->face(), SignInButton::Face::cancel);
        button->setHovering(false);
        QCOMPARE(button->labelAnimation()->animation(), Motion::easeOut(0.12));
        QCOMPARE(button->face(), SignInButton::Face::waiting);
        QCOMPARE(button->fillOpacity(), 0.65);
        button->click(); // the pointer away does not change what a click does
        QCOMPARE(host.calls, (QStringList { u"signIn"_s, u"cancelSignIn"_s }));
    }

    // No browser took the sign-in page: the prompt stays waiting and offers the address, whole or with
    // its middle elided past two lines, inside the panel, and a button that copies all of it.
    void signedOutPromptOffersAnUnopenedPage_data()
    {
        QTest::addColumn<QUrl>("page");
        QTest::addColumn<bool>("whole");
        const QString challenge = u"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"_s;
        QTest::newRow("a sign-in address")
            << QUrl(u"https://app.brightledger.example/desktop/auth?challenge=%1&state=%2"_s.arg(
                   challenge, u"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"_s))
            << true;
        // Characters a text face draws as other ones: "1x3" as "1×3", arrows and repeats as ligatures.
        QTest::newRow("an address a text face would alter")
            << QUrl(u"http://www.example.test/desktop/auth?grid=1x3&from=a->b&pad=--==~~&state=0x1F"_s) << true;
        QTest::newRow("an address longer than two lines")
            << QUrl(u"http://127.0.0.1:8787/desktop/auth?state=%1&end=tail"_s.arg(QString(3000, u'x'))) << false;
    }

    void signedOutPromptOffersAnUnopenedPage()
    {
        QFETCH(QUrl, page);
        QFETCH(bool, whole);
        PanelHost host;
        auto* prompt = showSignedOutPrompt(host);
        QVERIFY(prompt);
        RecordingClipboard clipboard;
        prompt->setClipboard(clipboard);
        QVERIFY(!prompt->unopenedPage()->isVisibleTo(prompt));

        test::editInputs(host.view, [&](NotchPanelInputs& in) {
            in.isSigningIn = true;
            in.unopenedSignInPage = page;
        });
        host.settle();
        QCOMPARE(qobject_cast<SignedOutNotch*>(host.content->body()), prompt);
        QVERIFY(prompt->unopenedPage()->isVisibleTo(prompt));
        QCOMPARE(prompt->button()->face(), SignInButton::Face::waiting);
        QCOMPARE(prompt->findChild<QLabel*>(u"unopenedPageNote"_s)->text(), SignedOutNotch::unopenedPageText);
        const QString address = QString::fromUtf8(page.toEncoded());
        AddressText* shown = prompt->address();
        QCOMPARE(shown->text(), address);
        if (whole) {
            QCOMPARE(shown->shownText(), address);
        } else {
            // The host and the end stay; the middle gives way.
            QVERIFY(shown->shownText().startsWith(u"http://127.0.0.1:8787/"_s));
            QVERIFY(shown->shownText().endsWith(u"&end=tail"_s));
            QVERIFY(shown->shownText().contains(u'…'));
        }
        // Someone retypes what they read: every glyph is its own character's.
        QCOMPARE(test::substitutedCharacters(shown->shownText(), shown->font()), QStringList());
        // The drawn lines fit the field, and the field and its button the panel's body.
        const QRect text = shown->textRect();
        const QRect drawn = shown->fontMetrics().boundingRect(
            text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, shown->shownText());
        QVERIFY2(text.contains(drawn),
            qPrintable(u"%1 × %2 drawn in %3 × %4"_s.arg(drawn.width())
                           .arg(drawn.height())
                           .arg(text.width())
                           .arg(text.height())));
        QVERIFY(drawn.height() <= AddressText::maxLines * shown->lineHeight());
        for (const QWidget* part :
            { static_cast<QWidget*>(shown), static_cast<QWidget*>(prompt->copyAddressButton()) }) {
            const QRect inPrompt(part->mapTo(prompt, QPoint(0, 0)), part->size());
            QVERIFY2(prompt->rect().contains(inPrompt), qPrintable(part->objectName()));
        }
        // The greeting above and the address below keep clear of the body's edges.
        QVERIFY2(prompt->mark()->y() >= 6, qPrintable(QString::number(prompt->mark()->y())));
        const int below = prompt->height() - shown->mapTo(prompt, QPoint(0, shown->height())).y();
        QVERIFY2(below >= 6, qPrintable(QString::number(below)));

        QCOMPARE(prompt->copyAddressButton()->text(), u"Copy"_s);
        prompt->copyAddressButton()->click();
        QCOMPARE(clipboard.texts, QStringList { address });

        test::editInputs(host.view, [&](NotchPanelInputs& in) {
            in.isSigningIn = false;
            in.unopenedSignInPage.reset();
        });
        QVERIFY(!prompt->unopenedPage()->isVisibleTo(prompt));
    }

    void escapeDismissesOnlyThePanelsWindow()
    {
        PanelHost host;
        test::editInputs(host.view, [&](NotchPanelInputs& in) { in.isSignedIn = false; });
        test::editInputs(host.view, [&](NotchPanelInputs& in) { in.isSigningIn = true; });
        host.view.setPresentation(NotchPresentation::expanded);
        host.content->show();
        host.settle();
        auto* prompt = qobject_cast<SignedOutNotch*>(host.content->body());
        QVERIFY(prompt && prompt->hasEscapeMonitor());
        QWidget other;
        other.show();
        QTest::keyClick(&other, Qt::Key_Escape);
        QTest::keyClick(host.content.get(), Qt::Key_A);
        QVERIFY(host.calls.isEmpty());
        QTest::keyClick(prompt->button(), Qt::Key_Escape);
        QCOMPARE(host.calls, QStringList { u"close"_s }); // not cancelSignIn
        // Off screen the monitor is gone; back on screen there is one again, and only one.
        host.view.setPresentation(NotchPresentation::collapsed);
        host.settle();
        QVERIFY(!prompt->hasEscapeMonitor());
        QTest::keyClick(host.content.get(), Qt::Key_Escape);
        QCOMPARE(host.calls.size(), 1);
        host.view.setPresentation(NotchPresentation::expanded);
        host.settle();
        QVERIFY(prompt->hasEscapeMonitor());
        prompt->show();
        QTest::keyClick(host.content.get(), Qt::Key_Escape);
        QCOMPARE(host.calls.size(), 2);
    }
};

QTEST_MAIN(TestSignedOutPrompt)
#include "tst_signed_out_prompt.moc"
