#pragma once

#include "models/BulkEmailAction.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace qm {

// The Graph request that performs one mailbox action on one message, alone
// or inside a JSON batch: archive and spam move the message, delete moves it
// to Deleted Items, read and unread patch it.
struct Office365ActionRequest
{
    QByteArray method;
    // After the message id: "/move" or nothing.
    QString suffix;
    // The JSON body; none for delete.
    std::optional<QJsonObject> body;

    [[nodiscard]] static Office365ActionRequest forAction(BulkEmailAction action);

    // "<mailboxPath>/messages/<id><suffix>", relative to the Graph v1.0 root,
    // the id percent-encoded as one path segment.
    [[nodiscard]] QString relativePath(const QString& mailboxPath, const QString& emailId) const;
};

} // namespace qm
