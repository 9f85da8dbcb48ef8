#pragma once

#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/sync/EmailProcessor.h"
#include "state/mail/MailCounts.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/tasks/TaskState.h"

#include <QQmlEngine>

namespace qm {

// The application state reaches QML as singletons. Each is the instance the
// application context owns: QML neither makes nor deletes it. The structs
// below only tell QML where to find them.

// Marks `object` as owned by C++, so that no engine's garbage collector
// deletes it, and returns it.
template <typename T>
T* cppOwned(T* object)
{
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}

// The state of the context the screens show (see UiContext).
[[nodiscard]] AppState& uiAppState();
// The manual categorisation run of that context.
[[nodiscard]] EmailProcessor& uiEmailProcessor();

struct AppStateSingleton
{
    Q_GADGET
    QML_FOREIGN(qm::AppState)
    QML_SINGLETON
    QML_NAMED_ELEMENT(AppState)

public:
    static AppState* create(QQmlEngine*, QJSEngine*) { return cppOwned(&uiAppState()); }
};

struct PreferencesSingleton
{
    Q_GADGET
    QML_FOREIGN(qm::Preferences)
    QML_SINGLETON
    QML_NAMED_ELEMENT(Preferences)

public:
    static Preferences* create(QQmlEngine*, QJSEngine*) { return cppOwned(uiAppState().preferences()); }
};

struct AccountsStateSingleton
{
    Q_GADGET
    QML_FOREIGN(qm::AccountsState)
    QML_SINGLETON
    QML_NAMED_ELEMENT(AccountsState)

public:
    static AccountsState* create(QQmlEngine*, QJSEngine*) { return cppOwned(uiAppState().accounts()); }
};

struct MailStateSingleton
{
    Q_GADGET
    QML_FOREIGN(qm::MailState)
    QML_SINGLETON
    QML_NAMED_ELEMENT(MailState)

public:
    static MailState* create(QQmlEngine*, QJSEngine*) { return cppOwned(uiAppState().mail()); }
};

struct TaskStateSingleton
{
    Q_GADGET
    QML_FOREIGN(qm::TaskState)
    QML_SINGLETON
    QML_NAMED_ELEMENT(TaskState)

public:
    static TaskState* create(QQmlEngine*, QJSEngine*) { return cppOwned(uiAppState().tasks()); }
};

struct ProcessingStateSingleton
{
    Q_GADGET
    QML_FOREIGN(qm::ProcessingState)
    QML_SINGLETON
    QML_NAMED_ELEMENT(ProcessingState)

public:
    static ProcessingState* create(QQmlEngine*, QJSEngine*) { return cppOwned(uiAppState().processing()); }
};

struct SelectionStateSingleton
{
    Q_GADGET
    QML_FOREIGN(qm::SelectionState)
    QML_SINGLETON
    QML_NAMED_ELEMENT(SelectionState)

public:
    static SelectionState* create(QQmlEngine*, QJSEngine*) { return cppOwned(uiAppState().selection()); }
};

struct MailCountsSingleton
{
    Q_GADGET
    QML_FOREIGN(qm::MailCounts)
    QML_SINGLETON
    QML_NAMED_ELEMENT(MailCounts)

public:
    static MailCounts* create(QQmlEngine*, QJSEngine*) { return cppOwned(uiAppState().counts()); }
};

struct EmailProcessorSingleton
{
    Q_GADGET
    QML_FOREIGN(qm::EmailProcessor)
    QML_SINGLETON
    QML_NAMED_ELEMENT(EmailProcessor)

public:
    static EmailProcessor* create(QQmlEngine*, QJSEngine*) { return cppOwned(&uiEmailProcessor()); }
};

} // namespace qm
