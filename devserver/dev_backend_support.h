#pragma once

// Helpers the parts of DevBackend share; not part of the server's interface.

#include "base/json.h"
#include "devserver/dev_backend.h"

namespace bl::dev {

// Names the seeded data draws from.
const QStringList& people();
const QStringList& currencies();

// An id of `prefix` and the low `digits` hex digits of `value`.
QString hexId(const QString& prefix, quint64 value, int digits = 12);

// A JSON-reading failure of a request body: the client sent something the backend rejects.
Problem badRequest(const DecodingError& error);

QMap<QString, QString> readStringMap(const JsonReader& reader);

// A connection's subscriptions as the backend makes them: one per alert of its app, with the
// app's defaults.
QList<Subscription> subscriptionsFor(const Integration& integration);

} // namespace bl::dev
