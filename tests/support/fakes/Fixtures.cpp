#include "fakes/Fixtures.h"

#include <QFile>
#include <QJsonDocument>

namespace qm::test {

QByteArray fixtureBytes(const QString& relativePath)
{
    QFile file(QStringLiteral(QM_TEST_DATA_DIR "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("Cannot read fixture %s", qPrintable(file.fileName()));
    return file.readAll();
}

QJsonObject fixtureObject(const QString& relativePath)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(fixtureBytes(relativePath), &error);
    if (!document.isObject())
        qFatal("Fixture %s is no JSON object: %s", qPrintable(relativePath), qPrintable(error.errorString()));
    return document.object();
}

} // namespace qm::test
