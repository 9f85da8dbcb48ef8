#pragma once

#include "core/Clock.h"

#include <QObject>

namespace qm {

class KeychainService;
class SettingsStore;
struct Endpoints;

class Preferences : public QObject
{
    Q_OBJECT

public:
    Preferences(SettingsStore&, KeychainService&, const Endpoints&, Clock, QObject* parent = nullptr) : QObject(parent) {}
    void saveSettings() {}
};

} // namespace qm
