#pragma once

#include "core/Clock.h"

#include <QObject>

namespace qm {

class AccountsState;
class DatabaseService;
class EncryptionService;
class ProcessingState;
class SettingsStore;

class MailState : public QObject
{
    Q_OBJECT

public:
    MailState(SettingsStore&, DatabaseService&, EncryptionService&, AccountsState&, ProcessingState&, Clock,
              QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    void saveCaches() {}
};

} // namespace qm
