#pragma once

#include "models/BulkEmailAction.h"
#include "ui/common/ArchiveTaskQuestion.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

namespace qm {

// The one alert a list of messages shows at a time: the questions asked
// before acting on its selection or archiving mail with tasks, the sign-in a
// bulk run needs first, and the error a run ends with. A screen names what
// it lists and the texts only it has; the titles, questions and buttons are
// otherwise the same on every list.
class ActionAlert
{
    Q_GADGET

public:
    enum class Kind {
        None,
        ArchiveConfirm,
        SpamConfirm,
        DeleteConfirm,
        ReassessConfirm,
        ArchiveTaskConfirm,
        BulkArchiveTaskConfirm,
        Error,
        PreAuth
    };
    Q_ENUM(Kind)

    struct Texts
    {
        // What one row is and what several are: "email", "emails"; a title
        // writes them with a capital.
        QString noun;
        QString nouns;
        // What marking as spam does, after the question.
        QString spamOutcome;
        // The message of an error without a text of its own.
        QString fallbackError;
    };

    // `changed` hears of every change of the alert shown.
    ActionAlert(Texts texts, std::function<void()> changed);

    [[nodiscard]] Kind kind() const { return m_kind; }
    void show(Kind kind);
    // Shows `text` at once, in place of any question.
    void showError(const QString& text);
    // Shows `text` at once, or after the question on screen is answered.
    void showErrorAfterQuestion(const QString& text);

    // What the answers to the questions do.
    struct Answers
    {
        // Archive (with the task choice of `archiveTask()`), spam or delete
        // the selection.
        std::function<void(BulkEmailAction)> actOnSelection;
        std::function<void()> reassessSelection;
        std::function<void(const Email&, bool keepTask)> archiveEmail;
        // The sign-in question's answer, by the index of the button pressed.
        std::function<void(int)> signIn;
    };
    // Takes the alert off screen and does what the button at `index` of
    // `buttons` says; then shows an error that waited for the answer, unless
    // the answer asked something else.
    void answer(int index, const Answers& answers);

    // Asks to archive `selected`, about their tasks when one has an active
    // task; nothing without a selection.
    void askToArchive(const QList<Email>& selected, const QList<EmailTask>& tasks);
    // Asks about the active task of `email`; false when it has none.
    [[nodiscard]] bool askToArchiveEmail(const Email& email, const MessageActions& actions);

    [[nodiscard]] const std::optional<QString>& errorText() const { return m_errorText; }
    [[nodiscard]] ArchiveTaskQuestion& archiveTask() { return m_archiveTask; }
    [[nodiscard]] const ArchiveTaskQuestion& archiveTask() const { return m_archiveTask; }

    // The title, and the message unless for the sign-in, which names
    // accounts only the screen knows. `selectionCount` counts what the
    // question is about; `alreadyReassessing` how many of those are being
    // re-assessed already.
    [[nodiscard]] QString title(int selectionCount) const;
    [[nodiscard]] QString message(int selectionCount, int alreadyReassessing = 0) const;
    // Each button as {text, role}, role one of "cancel", "default" and
    // "destructive", in the order shown.
    [[nodiscard]] QVariantList buttons() const;

private:
    void answerQuestion(Kind question, int index, const Answers& answers);

    Texts m_texts;
    std::function<void()> m_changed;
    Kind m_kind = Kind::None;
    std::optional<QString> m_errorText;
    // An error that came while a question was up, shown once it is answered.
    bool m_errorWaiting = false;
    ArchiveTaskQuestion m_archiveTask;
};

} // namespace qm
