#pragma once

#include "models/Email.h"
#include "models/EmailList.h"

#include <QObject>

namespace qm {

// The messages the program holds in memory, as the task operations that
// change them see them. The application state's mail part is one; a QObject
// so that work started on it can tell whether it is still there.
class LoadedMail : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] virtual const EmailList& emails() const = 0;
    // Replaces the message with the same id and account; false when there is none.
    virtual bool updateEmail(const Email& email) = 0;
};

} // namespace qm
