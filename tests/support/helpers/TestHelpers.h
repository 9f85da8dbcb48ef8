#pragma once

#include "models/EmailList.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/InboxStatusMap.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace qm {
struct Email;
struct EmailAccount;
struct Endpoints;
} // namespace qm

namespace qm::test {

class FakeGmailServer;
class FakeGraphServer;
class FakeHttpServer;
struct RecordedRequest;

// Small helpers that several tests share.

// The ids of `emails`, in order.
[[nodiscard]] QStringList ids(const EmailList& emails);

// A message of `account` whose subject names its id.
[[nodiscard]] Email mail(const QString& id, const EmailAccount& account);

// The message a label names: "m1@A" is message m1 of account A, "m1@B" the
// same id in a second account.
[[nodiscard]] Email labelledMessage(const QString& label);

// "METHOD path" for every request the fake received, in order.
[[nodiscard]] QStringList requestLines(const FakeHttpServer& http);
[[nodiscard]] QStringList requestLines(FakeGmailServer& gmail);
[[nodiscard]] QStringList requestLines(FakeGraphServer& graph);

// The request's body read as a JSON object; empty when it is not one.
[[nodiscard]] QJsonObject bodyOf(const RecordedRequest& request);

// Every service at a local address where nothing listens, so that each
// request fails to connect.
[[nodiscard]] Endpoints unreachable();

// The `outcomeOf` text of a task that failed with this authentication error.
[[nodiscard]] QString authOutcome(AuthenticationError::Code kind);

// "<id>=in" or "<id>=out" for each message of the map, sorted.
[[nodiscard]] QStringList flags(const InboxStatusMap& map);

// Replaces the file at `path` with `bytes`; fails the test when it cannot.
void writeFile(const QString& path, const QByteArray& bytes);

} // namespace qm::test
