#pragma once

// The keyring the custom-app pane tests use: in memory, with reads and writes that can be made to
// fail.
#include "core/stores/secret_store.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

namespace bl::test {

// The in-memory keyring, with reads and writes that can be made to fail, counting the writes.
class FlakySecretStore final : public SecretStore {
public:
    bool failReads = false;
    bool failWrites = false;
    int writes = 0;

    QCoro::Task<std::optional<QString>> read(SecretKey key) override
    {
        if (failReads)
            throw SecretStoreError::unexpected(5);
        co_return m_storage.value(key.account);
    }
    QCoro::Task<void> write(std::optional<QString> secret, SecretKey key) override
    {
        ++writes;
        if (failWrites)
            throw SecretStoreError::unexpected(4);
        if (secret)
            m_storage.insert(key.account, *secret);
        else
            m_storage.remove(key.account);
        co_return;
    }
    QCoro::Task<void> removeAll(QString prefix) override
    {
        m_storage.removeIf([&prefix](const auto& item) { return item.key().startsWith(prefix); });
        co_return;
    }

    QHash<QString, QString> m_storage;
};

// Makes the store for the application's dependencies, and points `made` at it.
inline std::function<std::unique_ptr<SecretStore>()> flakyStoreMaker(FlakySecretStore*& made)
{
    return [&made] {
        auto store = std::make_unique<FlakySecretStore>();
        made = store.get();
        return std::unique_ptr<SecretStore>(std::move(store));
    };
}

} // namespace bl::test
