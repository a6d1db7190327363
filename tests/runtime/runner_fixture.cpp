#include "runner_fixture.h"

#include "support/coro.h"

#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <variant>

using namespace Qt::StringLiterals;

namespace bl::test {

namespace {

    // test::run would wait forever for a task that throws: the error is caught inside and thrown again.
    QCoro::Task<std::variant<RunnerOutput, PluginRunnerError>> attempt(QCoro::Task<RunnerOutput> task)
    {
        try {
            const RunnerOutput output = co_await std::move(task);
            co_return output;
        } catch (const PluginRunnerError& error) {
            co_return error;
        }
    }

} // namespace

QString nodePath() { return QStandardPaths::findExecutable(u"node"_s); }

RunnerOutput runOrThrow(QCoro::Task<RunnerOutput> task)
{
    auto result = test::run(attempt(std::move(task)));
    if (const auto* error = std::get_if<PluginRunnerError>(&result))
        throw *error;
    return std::get<RunnerOutput>(std::move(result));
}

void RunnerFixture::checkTools()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(!nodePath().isEmpty(), "these tests run real Node.js");
}

RunnerTools RunnerFixture::child(const QString& name, const QString& source)
{
    const QString path = m_dir.filePath(name + u".mjs"_s);
    QFile file(path);
    const QString prelude = u"import { writeSync as writeOut } from 'node:fs'; const out = (t) => writeOut(3, t);"_s;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write((prelude + source).toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(path));
    return RunnerTools { unconfinedNode(), path, bundledReaper() };
}

QString RunnerFixture::unconfinedNode()
{
    const QString path = m_dir.filePath(u"unconfined-node"_s);
    QFile file(path);
    if (!file.exists()) {
        if (!file.open(QIODevice::WriteOnly)
            || file.write(
                   u"#!/bin/sh\n[ \"$1\" = --version ] && exit 1\nexec env -u PWD '%1' \"$@\"\n"_s.arg(nodePath())
                       .toUtf8())
                < 0)
            qFatal("cannot write %s", qPrintable(path));
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return path;
}

QString RunnerFixture::marker(const QString& name) const { return m_dir.filePath(name + u".marker"_s); }

QStringList RunnerFixture::arguments() const { return { u"fetch"_s, u"--dir"_s, m_dir.path() }; }

} // namespace bl::test
