/*
 * Gives tests of the development server three building blocks: a client that sends one HTTP
 * request and returns the finished Reply, a Shape that collects what is wrong with JSON records,
 * and a fixture that owns a server with its client and token. A test starts the server, sends
 * requests through m_client, passes the JSON to the Shape methods and ends with VERIFY_SHAPE.
 * Problems add up in Shape::problems, so one Shape can cover several replies.
 */
#pragma once

#include "devserver/dev_server.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringList>
#include <QUrl>
#include <QtTest>

#include <initializer_list>
#include <memory>
#include <optional>

namespace bl::test {

// An inline variable, so the translation units that include this header share one object.
inline const QDateTime kAnchor = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC);

// --- A small synchronous HTTP client over QNetworkAccessManager.

struct Reply {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(const QByteArray& name) const;
    QJsonValue json() const;
    QJsonObject object() const;
};

// Holds a QNetworkAccessManager by value, so a Client cannot be copied.
class Client {
public:
    explicit Client(QUrl base, QString token = {})
        : m_base(std::move(base))
        , m_token(std::move(token))
    {
    }

    Reply send(const QByteArray& method, const QString& path, const std::optional<QByteArray>& body = std::nullopt,
        const QByteArray& contentType = "application/json");
    Reply get(const QString& path) { return send("GET", path); }
    Reply post(const QString& path, const QJsonObject& body);
    Reply put(const QString& path, const QJsonObject& body);
    void setToken(QString token) { m_token = std::move(token); }

private:
    QNetworkAccessManager m_nam;
    QUrl m_base;
    QString m_token;
};

// --- Shape checks, written from the records' field tables.

enum class J { String, Integer, Number, Boolean, Array, Object };

struct Key {
    QString name;
    J type;
    bool required = true;
};

// Clears required, which a two-part Key initialiser leaves true, so an absent key passes.
inline Key opt(QString name, J type) { return Key { std::move(name), type, false }; }

class Shape {
public:
    QStringList problems;

    // Checks the keys of one record; returns the object (empty when it is none).
    QJsonObject check(const QJsonValue& value, const QString& where, std::initializer_list<Key> keys);
    void time(const QJsonValue& value, const QString& where);
    void oneOf(const QJsonValue& value, const QStringList& allowed, const QString& where);
    void strings(const QJsonValue& value, const QString& where);
    static bool hasType(const QJsonValue& v, J type);
    void field(const QJsonValue& value, const QString& where);
    void entry(const QJsonValue& value, const QString& where);
    void metricDescriptor(const QJsonValue& value, const QString& where);
    void integration(const QJsonValue& value, const QString& where);
    void user(const QJsonValue& value, const QString& where);
    void result(const QJsonValue& value, const QString& where);
    void series(const QJsonValue& value, const QString& where);
    void alert(const QJsonValue& value, const QString& where);
    void page(const QJsonValue& value, const QString& where);
    void settings(const QJsonValue& value, const QString& where);
    void manifest(const QJsonValue& value, const QString& where);
};

// Expands to QVERIFY2, which leaves the calling function on failure, so use it directly in a
// function returning void. The message has one problem per line.
#define VERIFY_SHAPE(shape) QVERIFY2((shape).problems.isEmpty(), qPrintable((shape).problems.join(u'\n')))

// A development server on a free port with a signed-in client, made afresh for each test.
class DevServerFixture {
protected:
    void startServer();
    void stopServer();

    QJsonArray integrationsList();

    // Members are destroyed in reverse order, so the client declared below goes before the server
    // it talks to.
    std::unique_ptr<bl::dev::DevServer> m_server;
    std::unique_ptr<Client> m_client;
    QString m_token;
};

} // namespace bl::test
