#pragma once

#include "models/Email.h"
#include "models/EmailCategory.h"
#include "models/EmailKey.h"
#include "models/EmailList.h"
#include "platform/Sleeper.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qm {

class BulkRecategorisation;

// The sheet that moves the messages of one category into another: every
// message starts ticked, the first other category starts as the target (the
// source is left out only under its exact name), and a run changes the
// ticked messages, then closes the sheet a tenth of a second later. The
// provider write-back outlives the sheet. Messages are told apart by (id,
// account). One row per offered message, in the order given. Main thread only.
class BulkRecategorizeSheetModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the sidebar for one category")
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QStringList targetNames READ targetNames CONSTANT)
    // Each: name, color (blue where the category's colour does not read).
    Q_PROPERTY(QVariantList targets READ targets CONSTANT)
    Q_PROPERTY(int targetIndex READ targetIndex WRITE setTargetIndex NOTIFY changed)
    Q_PROPERTY(QString selectionCaption READ selectionCaption NOTIFY changed)
    Q_PROPERTY(QString toggleAllText READ toggleAllText NOTIFY changed)
    Q_PROPERTY(QString actionText READ actionText NOTIFY changed)
    Q_PROPERTY(bool canRun READ canRun NOTIFY changed)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY changed)
    // "N of M complete", for the overlay of a run.
    Q_PROPERTY(QString progressCaption READ progressCaption NOTIFY changed)

public:
    enum Role {
        SubjectRole = Qt::UserRole,
        // The display name, or the address when there is none.
        SenderRole,
        DateRole,
        // The first two secondary labels, each: text, symbol, color.
        LabelsRole,
        SelectedRole,
    };

    BulkRecategorizeSheetModel(BulkRecategorisation& recategorisation, Sleeper sleeper, QString sourceCategory,
                               EmailList emails, const QList<EmailCategory>& categories, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] QString subtitle() const;
    // The categories offered as targets, in list order; -1 is "Select category...".
    [[nodiscard]] const QStringList& targetNames() const { return m_targetNames; }
    [[nodiscard]] const QVariantList& targets() const { return m_targets; }
    [[nodiscard]] int targetIndex() const { return m_targetIndex; }
    void setTargetIndex(int index);
    [[nodiscard]] QString selectionCaption() const;
    [[nodiscard]] QString toggleAllText() const;
    [[nodiscard]] QString actionText() const;
    [[nodiscard]] bool canRun() const;
    [[nodiscard]] bool isProcessing() const { return m_isProcessing; }
    [[nodiscard]] QString progressCaption() const;
    [[nodiscard]] bool isSelected(int row) const;

    Q_INVOKABLE void toggleEmailSelection(int row);
    Q_INVOKABLE void toggleAll();
    Q_INVOKABLE void performBulkRecategorization();

Q_SIGNALS:
    void changed();
    // The run is over: the sheet closes.
    void finished();

private:
    [[nodiscard]] bool allSelected() const;
    void selectionChangedFor(int first, int last);
    [[nodiscard]] QCoro::Task<void> closeAfterPause();

    BulkRecategorisation& m_recategorisation;
    Sleeper m_sleeper;
    OwnedCancelToken m_lifetime;
    QString m_sourceCategory;
    EmailList m_emails;
    QStringList m_targetNames;
    QVariantList m_targets;
    int m_targetIndex = -1;
    QSet<EmailKey> m_selected;
    bool m_isProcessing = false;
    qsizetype m_processedCount = 0;
};

} // namespace qm
