/*
 * Edits one account's instructions against a baseline, m_stored, which mirrors what the accounts
 * state holds. Each change of the text or of the baseline emits customInstructionsChanged, from
 * which the counter, the limit check, hasChanges and canSave are all refreshed. Saving writes the
 * trimmed text to the state at once and then holds isSaving for a short delay. The baseline moves
 * when the state reports an update of this account, through followStoredAccount.
 */
#include "ui/settings/AccountDetailModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/UuidText.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "ui/state/UiContext.h"

#include <QTextBoundaryFinder>
#include <QTimer>

#include <array>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// The views point into string literals, which live as long as the program, so the table can be
// constexpr and its views stay valid.
struct InstructionTemplate
{
    QStringView name;
    QStringView text;
};

// The order here is the order templateNames returns. "Clear" has an empty text, so applying it
// empties the editor.
constexpr std::array templates{
    InstructionTemplate{u"Work Email",
                        u"Company: [Company Name]. Role: [Your Role]. Key areas: [e.g., product development, client "
                        u"communications, partnerships]."},
    InstructionTemplate{u"Personal Email",
                        u"Personal inbox. Prioritize: family communications, online purchases, subscriptions, travel "
                        u"bookings."},
    InstructionTemplate{u"Support Team",
                        u"Support team inbox. Categorize by: customer tier, issue urgency, product area."},
    InstructionTemplate{u"Sales Team",
                        u"Sales team inbox. Categorize by: lead stage (prospect, qualified, negotiation), customer "
                        u"segment (enterprise, SMB)."},
    InstructionTemplate{u"Clear", u""},
};

// Composes characters so that different encodings of one text compare equal: "e" followed by
// U+0301 becomes the single U+00E9.
QString canonical(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

} // namespace

AccountDetailModel::AccountDetailModel(QObject* parent)
    : AccountDetailModel(UiContext::appContext().appState(), std::chrono::milliseconds(300), parent)
{
}

AccountDetailModel::AccountDetailModel(AppState& state, std::chrono::milliseconds saveDelay, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_saveDelay(saveDelay)
{
    // The row number is ignored because followStoredAccount looks the account up by id. With this
    // model as context, the connection ends when the model is destroyed.
    connect(state.accounts(), &AccountsState::accountUpdated, this,
            [this](int, const QUuid& id) { followStoredAccount(id); });
}

int AccountDetailModel::characterCountOf(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder returns each boundary after the start and then -1: "ab" gives 1, 2, -1 and counts
    // 2, while an empty text gives -1 at once and counts 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QStringList AccountDetailModel::templateNames()
{
    QStringList names;
    for (const InstructionTemplate& entry : templates)
        names.append(entry.name.toString());
    return names;
}

QString AccountDetailModel::templateText(const QString& name)
{
    for (const InstructionTemplate& entry : templates) {
        if (entry.name == name)
            return entry.text.toString();
    }
    // An unknown name also gives an empty text, so applying it empties the editor too.
    return {};
}

QString AccountDetailModel::accountId() const
{
    return m_accountId.isNull() ? QString() : json::uuidText(m_accountId);
}

void AccountDetailModel::setAccountId(const QString& accountId)
{
    // Text that is not a UUID becomes the null id, which accountId() reports as an empty string.
    const QUuid id = json::parseUuid(accountId).value_or(QUuid());
    // Setting the same account again keeps the unsaved edits; switching to another one drops them.
    if (id == m_accountId)
        return;
    m_accountId = id;
    const AccountsState& accounts = *m_state.accounts();
    const qsizetype index = accounts.indexOf(id);
    m_stored = index < 0 ? QString() : accounts.accounts().at(index).customInstructions.value_or(QString());
    m_customInstructions = m_stored;
    Q_EMIT accountChanged();
    Q_EMIT customInstructionsChanged();
}

void AccountDetailModel::setCustomInstructions(const QString& text)
{
    if (m_customInstructions == text)
        return;
    m_customInstructions = text;
    Q_EMIT customInstructionsChanged();
}

QString AccountDetailModel::counterText() const
{
    return u"%1/%2 characters"_s.arg(characterCount()).arg(characterLimit);
}

bool AccountDetailModel::hasChanges() const
{
    return canonical(m_customInstructions) != canonical(m_stored);
}

void AccountDetailModel::applyTemplate(const QString& name)
{
    setCustomInstructions(templateText(name));
}

void AccountDetailModel::reset()
{
    setCustomInstructions(m_stored);
}

void AccountDetailModel::save()
{
    if (m_isSaving || !canSave())
        return;
    m_isSaving = true;
    Q_EMIT isSavingChanged();
    // The text is stored right here. The timer merely keeps isSaving true for the delay, during
    // which further calls of save() are ignored.
    storeInstructions();
    QTimer::singleShot(m_saveDelay, this, &AccountDetailModel::finishSaving);
}

void AccountDetailModel::storeInstructions()
{
    AccountsState& accounts = *m_state.accounts();
    const qsizetype index = accounts.indexOf(m_accountId);
    if (index < 0)
        return;
    // Works on a copy of the whole account, so its other fields go back to the state as they were.
    EmailAccount account = accounts.accounts().at(index);
    const QString trimmed = m_customInstructions.trimmed();
    account.customInstructions = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
    accounts.updateAccount(account);
    // Follows updateAccount so that the settings are saved with the new text in place.
    m_state.saveSettings();
    AppLogger::ui().info(u"Saved custom instructions for account: %1"_s, pub(account.email));
}

// Moves the baseline and leaves the edited text alone, so a change made elsewhere does not
// overwrite what is being typed; reset() then returns to the new stored text.
void AccountDetailModel::followStoredAccount(const QUuid& id)
{
    if (id != m_accountId)
        return;
    const AccountsState& accounts = *m_state.accounts();
    const qsizetype index = accounts.indexOf(id);
    if (index < 0)
        return;
    const QString stored = accounts.accounts().at(index).customInstructions.value_or(QString());
    if (stored == m_stored)
        return;
    m_stored = stored;
    // The edited text is the same, but hasChanges and canSave depend on the baseline and notify
    // through this signal.
    Q_EMIT customInstructionsChanged();
}

void AccountDetailModel::finishSaving()
{
    // Cleared before saved() is emitted, so a handler of that signal already sees the model ready
    // for another save.
    m_isSaving = false;
    Q_EMIT isSavingChanged();
    Q_EMIT saved();
}

} // namespace qm
