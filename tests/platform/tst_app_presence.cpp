/*
 * Checks that a new AppPresence starts out regular, and that setting a policy stores it and
 * signals it when it differs from the one before.
 */
#include "platform/app_presence.h"

#include <QSignalSpy>
#include <QTest>

using namespace bl;

class TestAppPresence : public QObject {
    Q_OBJECT

private slots:
    void policyIsRecordedAndSignalledOnChange()
    {
        AppPresence presence;
        QSignalSpy changes(&presence, &AppPresence::activationPolicyChanged);
        QCOMPARE(presence.activationPolicy(), ActivationPolicy::regular);
        presence.setActivationPolicy(ActivationPolicy::accessory);
        // The same policy again must stay silent: two calls up to here, one signal.
        presence.setActivationPolicy(ActivationPolicy::accessory);
        QCOMPARE(presence.activationPolicy(), ActivationPolicy::accessory);
        QCOMPARE(changes.size(), 1);
        presence.setActivationPolicy(ActivationPolicy::regular);
        QCOMPARE(presence.activationPolicy(), ActivationPolicy::regular);
        QCOMPARE(changes.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestAppPresence)
#include "tst_app_presence.moc"
