#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace qm::test {

// Files under tests/data. A missing or unreadable fixture ends the test
// program: it is a fault of the test, not of the code under test.
[[nodiscard]] QByteArray fixtureBytes(const QString& relativePath);
// The fixture's top-level JSON object.
[[nodiscard]] QJsonObject fixtureObject(const QString& relativePath);

} // namespace qm::test
