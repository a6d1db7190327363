#pragma once

#include "base/clock.h"
#include "devserver/dev_server.h"
#include "support/temp_home.h"
#include "updater/code_signature.h"
#include "updater/update_controller.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace bl::test {

inline const QString unreachableSentence
    = QStringLiteral("Could not reach the update server. Check your connection and try again.");
inline const QString malformedSentence = QStringLiteral("The update server sent something this version cannot read.");

QStringList entriesOf(const QString& folder);

// Everything the controller needs around it: the development server, a clock, a running
// install of version 1.0.0 (build 10) with a do-nothing helper, and the states it went through.
class ControllerHarness {
public:
    ControllerHarness();

    QString downloads() const { return home.file(QStringLiteral("cache/Updates")); }
    void writeHelper(const QString& script);

    // Builds, signs and publishes a release; `afterSigning` may spoil the folder.
    LatestManifest publish(const QString& version, qint64 build,
        const std::function<void(const QString&)>& afterSigning = {}, const QByteArray& signingKey = {});
    // Checked and downloaded: readyToInstall.
    void makeReady(const LatestManifest& manifest);
    int artifactRequests() const;

    TempHome home;
    QTemporaryDir work;
    dev::DevServer server;
    QNetworkAccessManager session;
    ManualClock clock;
    CodeSignature::KeyPair keys = CodeSignature::generateKeyPair();
    QString installFolder;
    int terminated = 0;
    std::unique_ptr<UpdateController> controller;
    QList<UpdateState> states;
    QList<std::optional<QString>> offers;
};

} // namespace bl::test
