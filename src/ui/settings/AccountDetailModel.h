#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace qm {

class AppState;

// The categorisation instructions of one account, as its expanded row on the
// accounts page edits them: the text being edited, its length against the
// limit, four ready-made texts, and Save, which stores the trimmed text on the
// account (none when only blanks are left) and saves the settings. The
// edited text lives only here until saved. Main thread only.
class AccountDetailModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY accountChanged)
    Q_PROPERTY(
        QString customInstructions READ customInstructions WRITE setCustomInstructions NOTIFY customInstructionsChanged)
    Q_PROPERTY(int characterCount READ characterCount NOTIFY customInstructionsChanged)
    Q_PROPERTY(QString counterText READ counterText NOTIFY customInstructionsChanged)
    Q_PROPERTY(bool isOverLimit READ isOverLimit NOTIFY customInstructionsChanged)
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY customInstructionsChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY customInstructionsChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    Q_PROPERTY(QStringList templateNames READ templateNames CONSTANT)

public:
    static constexpr int characterLimit = 500;

    // Over the screens' application state.
    explicit AccountDetailModel(QObject* parent = nullptr);
    // `state` must outlive the model.
    explicit AccountDetailModel(AppState& state, std::chrono::milliseconds saveDelay = std::chrono::milliseconds(300),
                                QObject* parent = nullptr);

    // User-perceived characters: a letter with its combining marks or an
    // emoji with its modifiers counts once.
    [[nodiscard]] static int characterCountOf(const QString& text);
    [[nodiscard]] static QStringList templateNames();
    // The text a template puts into the editor; empty for "Clear".
    [[nodiscard]] static QString templateText(const QString& name);

    [[nodiscard]] QString accountId() const;
    // Starts the editor from the account's stored instructions.
    void setAccountId(const QString& accountId);
    [[nodiscard]] const QString& customInstructions() const { return m_customInstructions; }
    void setCustomInstructions(const QString& text);
    [[nodiscard]] int characterCount() const { return characterCountOf(m_customInstructions); }
    [[nodiscard]] QString counterText() const;
    [[nodiscard]] bool isOverLimit() const { return characterCount() > characterLimit; }
    // The edited text, untrimmed, differs from the stored one (none counting
    // as empty), canonically equivalent texts being equal.
    [[nodiscard]] bool hasChanges() const;
    [[nodiscard]] bool canSave() const { return hasChanges() && !isOverLimit(); }
    [[nodiscard]] bool isSaving() const { return m_isSaving; }

    Q_INVOKABLE void applyTemplate(const QString& name);
    Q_INVOKABLE void reset();
    // Ignored while a save runs.
    Q_INVOKABLE void save();

Q_SIGNALS:
    void accountChanged();
    void customInstructionsChanged();
    void isSavingChanged();
    // The save is over: the editor gives up the keyboard focus.
    void saved();

private:
    void storeInstructions();
    void followStoredAccount(const QUuid& id);
    void finishSaving();

    AppState& m_state;
    std::chrono::milliseconds m_saveDelay;
    QUuid m_accountId;
    QString m_stored;
    QString m_customInstructions;
    bool m_isSaving = false;
};

} // namespace qm
