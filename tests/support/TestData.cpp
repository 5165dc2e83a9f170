/*
 * Builds paths to the pydicom data, the fixtures, the source tree and the Python interpreter from
 * compile-time string definitions. It also reads files, runs tools and makes scratch folders,
 * reporting trouble as a non-fatal gtest failure so the test goes on.
 */
#include "TestData.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

namespace halvora::test {

QString PydicomDataDir()
{
    return QStringLiteral(HALVORA_PYDICOM_DATA);
}
QString PydicomFile(const QString& relative)
{
    return PydicomDataDir() + '/' + relative;
}
QString FixturesDir()
{
    return QStringLiteral(HALVORA_FIXTURES_DIR);
}
QString FixtureFile(const QString& relative)
{
    return FixturesDir() + '/' + relative;
}
QString SourceFile(const QString& relative)
{
    return QStringLiteral(HALVORA_SOURCE_DIR) + '/' + relative;
}
QString Python()
{
    return QStringLiteral(HALVORA_PYTHON);
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // An unreadable file adds a failure and yields empty bytes, which a caller cannot tell from an
    // empty file.
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return {};
    }
    return file.readAll();
}

QByteArray RunTool(const QString& program, const QStringList& args, int* exitCode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, args);
    // A tool still running after two minutes counts as not run, and its output is dropped.
    if (!process.waitForFinished(120000)) {
        ADD_FAILURE() << "could not run " << program.toStdString();
        return {};
    }
    // With exitCode given the caller judges the result; without it, a crash or nonzero exit adds a
    // failure carrying the tool's standard error.
    if (exitCode)
        *exitCode = process.exitCode();
    else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

QString ScratchDir(const QString& name)
{
    const QString path = FixturesDir() + "/scratch/" + name;
    // Clears what an earlier run left, so each test starts from an empty folder.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path + '/';
}

} // namespace halvora::test
