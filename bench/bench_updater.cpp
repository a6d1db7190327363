#include "updater/code_signature.h"
#include "updater/disk_image.h"
#include "updater/helper/tool_process.h"
#include "updater/signature_verifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "bench_main.h"

#include <benchmark/benchmark.h>

using namespace bl;
using namespace Qt::StringLiterals;

namespace {

// A signed application folder of about 50 MB (ten incompressible 5 MB files) and its .tar.gz.
struct Release {
    QTemporaryDir dir;
    QString folder;
    QString archive;
    CodeSignature::KeyPair keys = CodeSignature::generateKeyPair();

    Release()
    {
        folder = dir.filePath(u"brightledger"_s);
        QDir().mkpath(folder + u"/bin"_s);
        QDir().mkpath(folder + u"/share/brightledger"_s);
        QFile info(folder + u"/share/brightledger/Info.json"_s);
        info.open(QIODevice::WriteOnly);
        info.write(QJsonDocument(QJsonObject { { u"CFBundleShortVersionString"_s, u"2.0.0"_s } }).toJson());
        info.close();
        QList<quint32> noise(5 * 1024 * 1024 / 4);
        for (int i = 0; i < 10; ++i) {
            QRandomGenerator::global()->fillRange(noise.data(), noise.size());
            QFile part(folder + u"/share/brightledger/data-%1.bin"_s.arg(i));
            part.open(QIODevice::WriteOnly);
            part.write(reinterpret_cast<const char*>(noise.constData()), noise.size() * qsizetype(sizeof(quint32)));
        }
        CodeSignature::signFolder(folder, keys.privateKey);
        archive = dir.filePath(u"release.tar.gz"_s);
        runToolToEnd(u"/usr/bin/tar"_s, { u"-czf"_s, archive, u"-C"_s, dir.path(), u"brightledger"_s });
    }
};

Release& release()
{
    static Release r;
    return r;
}

void BM_HashArchive50MB(benchmark::State& state)
{
    const QString archive = release().archive;
    for (auto _ : state)
        benchmark::DoNotOptimize(SignatureVerifier::sha256Hex(archive));
    state.SetBytesProcessed(state.iterations() * QFileInfo(archive).size());
}
BENCHMARK(BM_HashArchive50MB)->Unit(benchmark::kMillisecond);

void BM_VerifySignedFolder50MB(benchmark::State& state)
{
    Release& r = release();
    for (auto _ : state)
        SignatureVerifier::verifyCodeSignature(r.folder, r.keys.publicKey);
}
BENCHMARK(BM_VerifySignedFolder50MB)->Unit(benchmark::kMillisecond);

// What an install does before the hand-over: list, unpack, verify the signature, remove.
void BM_UnpackAndVerifyArchive50MB(benchmark::State& state)
{
    Release& r = release();
    QTemporaryDir into;
    for (auto _ : state) {
        const QString mount = DiskImage::attachDiskImage(r.archive, into.path());
        SignatureVerifier::verifyCodeSignature(DiskImage::findApplication(mount), r.keys.publicKey);
        DiskImage::detachDiskImage(mount);
    }
}
BENCHMARK(BM_UnpackAndVerifyArchive50MB)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return runBenchmarks<QCoreApplication>(argc, argv); }
