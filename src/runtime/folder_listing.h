#pragma once

#include <QCollator>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace bl {

// The direct entries of `root` as paths, hidden names left out, in the order the file system
// gives them; empty when the folder cannot be listed.
QStringList listFolderEntries(const QString& root);

// Ascending by display name, case-insensitively by the user's locale; equal names keep their order.
template <class T, class Name> void sortByDisplayName(QList<T>& items, Name displayName)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(items.begin(), items.end(),
        [&](const T& a, const T& b) { return collator.compare(displayName(a), displayName(b)) < 0; });
}

// The entries whose id the previous reload did not publish, in list order; none on the first reload.
template <class T> QList<T> addedSince(const QList<T>& items, const std::optional<QSet<QString>>& known)
{
    QList<T> added;
    if (!known)
        return added;
    for (const T& item : items)
        if (!known->contains(item.id))
            added.append(item);
    return added;
}

template <class T> QSet<QString> idsOf(const QList<T>& items)
{
    QSet<QString> ids;
    for (const T& item : items)
        ids.insert(item.id);
    return ids;
}

} // namespace bl
