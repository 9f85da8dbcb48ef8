#pragma once

#include <QString>
#include <QUrl>

namespace qm::test {

class TestAppContext;

// Text as a hostile sender, provider or model writes it: the name of the
// field, a remote image and a link on `server`, markup, a character
// reference and a 2,000-character word. A screen that shows it must show it
// as written, within its card, and ask `server` for nothing.
[[nodiscard]] QString hostileText(const QUrl& server, const QString& field);

// The tag every hostile text carries, for finding the items that show one.
[[nodiscard]] QString hostileMarker();

// Fills the rig with two accounts, categories, labels, messages (one of them,
// "hostile" of account A, in a thread of three stored messages), newsletters,
// tasks, newsletter senders, preferred senders and history, every text of
// which is hostile; Ollama offers a model of a hostile name.
void fillHostileState(TestAppContext& rig, const QUrl& server);

} // namespace qm::test
