/*
 * Puts one store through a fixed run of writes, reads and deletes and checks what comes back.
 * Later steps rely on entries left by earlier ones, so the order matters, and the store must hold
 * no device token at the start. A failed check returns from the function at once, which skips the
 * deletes at the end.
 */
#pragma once

#include "core/stores/secret_store.h"
#include "support/coro.h"

#include <QtTest>

// The outcomes every secret store shares, run against the in-memory store and the real keyring.
namespace bl::test {

inline void checkSecretStoreContract(SecretStore& store)
{
    const SecretKey token = SecretKey::deviceToken();
    QCOMPARE(run(store.read(token)), std::nullopt);

    // Deleting what is not there succeeds.
    run(store.write(std::nullopt, token));

    run(store.write(QStringLiteral("first"), token));
    run(store.write(QStringLiteral("tökën · ✓"), token));
    QCOMPARE(run(store.read(token)), std::optional(QStringLiteral("tökën · ✓")));

    run(store.write(QString(), SecretKey::plugin(QStringLiteral("x"), QStringLiteral("empty"))));
    QCOMPARE(
        run(store.read(SecretKey::plugin(QStringLiteral("x"), QStringLiteral("empty")))), std::optional(QString()));

    const SecretKey apiKey = SecretKey::plugin(QStringLiteral("stripe"), QStringLiteral("apiKey"));
    const SecretKey region = SecretKey::plugin(QStringLiteral("stripe"), QStringLiteral("region"));
    // The name stripe2 starts with the text of stripe, so this key shows that a prefix stops at
    // the end of the plugin's name: removeAll must take the two stripe keys and leave this one.
    const SecretKey longer = SecretKey::plugin(QStringLiteral("stripe2"), QStringLiteral("apiKey"));
    run(store.write(QStringLiteral("sk-1"), apiKey));
    run(store.write(QStringLiteral("eu"), region));
    run(store.write(QStringLiteral("sk-2"), longer));
    run(store.removeAll(SecretKey::pluginPrefix(QStringLiteral("stripe"))));
    QCOMPARE(run(store.read(apiKey)), std::nullopt);
    QCOMPARE(run(store.read(region)), std::nullopt);
    QCOMPARE(run(store.read(longer)), std::optional(QStringLiteral("sk-2")));
    QCOMPARE(run(store.read(token)), std::optional(QStringLiteral("tökën · ✓")));

    run(store.write(std::nullopt, token));
    QCOMPARE(run(store.read(token)), std::nullopt);
    run(store.write(std::nullopt, longer));
}

} // namespace bl::test
