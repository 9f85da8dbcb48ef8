#include "ui/common/ActionAlert.h"

#include "core/CapitalisedFirst.h"
#include "core/CountText.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QVariantMap alertButton(const QString& text, const QString& role)
{
    return {{u"text"_s, text}, {u"role"_s, role}};
}

QVariantMap cancelButton()
{
    return alertButton(u"Cancel"_s, u"cancel"_s);
}

} // namespace

ActionAlert::ActionAlert(Texts texts, std::function<void()> changed)
    : m_texts(std::move(texts))
    , m_changed(std::move(changed))
{
}

void ActionAlert::show(Kind kind)
{
    m_kind = kind;
    m_changed();
}

void ActionAlert::showError(const QString& text)
{
    m_errorText = text;
    show(Kind::Error);
}

void ActionAlert::showErrorAfterQuestion(const QString& text)
{
    if (m_kind == Kind::None || m_kind == Kind::Error) {
        showError(text);
        return;
    }
    m_errorText = text;
    m_errorWaiting = true;
}

void ActionAlert::answer(int index, const Answers& answers)
{
    const Kind question = m_kind;
    show(Kind::None);
    answerQuestion(question, index, answers);
    if (!m_errorWaiting || m_kind != Kind::None)
        return;
    m_errorWaiting = false;
    show(Kind::Error);
}

void ActionAlert::answerQuestion(Kind question, int index, const Answers& answers)
{
    switch (question) {
    case Kind::None:
    case Kind::Error:
        return;
    case Kind::ArchiveConfirm:
    case Kind::SpamConfirm:
    case Kind::DeleteConfirm:
        if (index == 1)
            answers.actOnSelection(question == Kind::ArchiveConfirm ? BulkEmailAction::archive
                                   : question == Kind::SpamConfirm  ? BulkEmailAction::spam
                                                                    : BulkEmailAction::delete_);
        return;
    case Kind::ReassessConfirm:
        if (index == 1)
            answers.reassessSelection();
        return;
    case Kind::ArchiveTaskConfirm:
        if (const auto answer = m_archiveTask.answerForEmail(index))
            answers.archiveEmail(answer->email, answer->keepTask);
        return;
    case Kind::BulkArchiveTaskConfirm:
        if (m_archiveTask.answerForSelection(index))
            answers.actOnSelection(BulkEmailAction::archive);
        // The run took its own copy of the choice: whether it runs, waits or
        // is dropped, the next archive starts from "keep".
        m_archiveTask.resetSelection();
        return;
    case Kind::PreAuth:
        if (answers.signIn)
            answers.signIn(index);
        return;
    }
}

void ActionAlert::askToArchive(const QList<Email>& selected, const QList<EmailTask>& tasks)
{
    if (selected.isEmpty())
        return;
    show(m_archiveTask.askAboutSelection(selected, tasks) ? Kind::BulkArchiveTaskConfirm : Kind::ArchiveConfirm);
}

bool ActionAlert::askToArchiveEmail(const Email& email, const MessageActions& actions)
{
    if (!m_archiveTask.askAboutEmail(email, actions))
        return false;
    show(Kind::ArchiveTaskConfirm);
    return true;
}

QString ActionAlert::title(int selectionCount) const
{
    switch (m_kind) {
    case Kind::None:
        return {};
    case Kind::ArchiveConfirm:
        return u"Archive "_s + capitalisedFirst(m_texts.nouns);
    case Kind::SpamConfirm:
        return u"Mark as Spam"_s;
    case Kind::DeleteConfirm:
        return u"Delete "_s + capitalisedFirst(m_texts.nouns);
    case Kind::ReassessConfirm:
        return u"Re-assess with AI"_s;
    case Kind::ArchiveTaskConfirm:
        return u"Archive Email with Active Task?"_s;
    case Kind::BulkArchiveTaskConfirm:
        return u"Archive "_s + countText(selectionCount, capitalisedFirst(m_texts.noun), capitalisedFirst(m_texts.nouns))
               + u" with Tasks?"_s;
    case Kind::Error:
        return u"Error"_s;
    case Kind::PreAuth:
        return u"Authentication Required"_s;
    }
    return {};
}

QString ActionAlert::message(int selectionCount, int alreadyReassessing) const
{
    const QString counted = countText(selectionCount, m_texts.noun, m_texts.nouns);
    switch (m_kind) {
    case Kind::None:
    case Kind::PreAuth:
        return {};
    case Kind::ArchiveConfirm:
        return u"Archive "_s + numberText(selectionCount) + u" selected "_s
               + countNoun(selectionCount, m_texts.noun, m_texts.nouns)
               + countNoun(selectionCount, u"? It will be moved", u"? They will be moved")
               + u" to the Archive folder."_s;
    case Kind::SpamConfirm:
        return u"Mark "_s + counted + u" as spam? "_s + m_texts.spamOutcome;
    case Kind::DeleteConfirm:
        return u"Permanently delete "_s + counted + u"? This action cannot be undone."_s;
    case Kind::ReassessConfirm: {
        const QString background = u"\n\nThis runs in the background. You can continue working."_s;
        if (alreadyReassessing > 0)
            return u"Re-assess "_s + countText(selectionCount - alreadyReassessing, m_texts.noun, m_texts.nouns)
                   + u" with AI? ("_s + numberText(alreadyReassessing) + u" already in progress)"_s + background;
        return u"Re-assess "_s + counted + u" with AI?"_s + background;
    }
    case Kind::ArchiveTaskConfirm:
        return m_archiveTask.emailMessage();
    case Kind::BulkArchiveTaskConfirm:
        return m_archiveTask.selectionMessage(selectionCount);
    case Kind::Error:
        return m_errorText.value_or(m_texts.fallbackError);
    }
    return {};
}

QVariantList ActionAlert::buttons() const
{
    const auto plain = [](const QString& text) { return alertButton(text, u"default"_s); };
    const auto destructive = [](const QString& text) { return alertButton(text, u"destructive"_s); };
    switch (m_kind) {
    case Kind::None:
        return {};
    case Kind::ArchiveConfirm:
        return {cancelButton(), plain(u"Archive"_s)};
    case Kind::SpamConfirm:
        return {cancelButton(), destructive(u"Mark as Spam"_s)};
    case Kind::DeleteConfirm:
        return {cancelButton(), destructive(u"Delete"_s)};
    case Kind::ReassessConfirm:
        return {cancelButton(), plain(u"Re-assess"_s)};
    case Kind::ArchiveTaskConfirm:
        return {cancelButton(), plain(u"Archive Email Only"_s), destructive(u"Archive Email & Delete Task"_s)};
    case Kind::BulkArchiveTaskConfirm:
        return {cancelButton(), plain(u"Archive Emails Only"_s), destructive(u"Archive Emails & Delete Tasks"_s)};
    case Kind::Error:
        return {alertButton(u"OK"_s, u"cancel"_s)};
    case Kind::PreAuth:
        return {plain(u"Authenticate"_s), cancelButton()};
    }
    return {};
}

} // namespace qm
