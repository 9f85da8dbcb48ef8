#pragma once

#include "core/Clock.h"
#include "models/PreferredSender.h"
#include "ui/newsletters/SenderListModel.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

class Preferences;
class SenderLists;

// The Senders mode of the Newsletters tab: the preferred senders, newest
// first, searched in name, address and note; the add sheet's fields and the
// note sheet of one sender. Every change goes to the preferences, which
// store the list at once; the rows follow from there. Rows are the shown
// senders, known by id: a change of members is one reset, a changed note is
// `dataChanged`. Everything starts empty with each showing. Main thread.
class PreferredSendersModel : public SenderListModel
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool hasSenders READ hasSenders NOTIFY listChanged)
    Q_PROPERTY(bool showsSearch READ showsSearch NOTIFY listChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY listChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY listChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY listChanged)

    Q_PROPERTY(bool showingAddSender READ showingAddSender WRITE setShowingAddSender NOTIFY addSheetChanged)
    Q_PROPERTY(QString newSenderAddress READ newSenderAddress WRITE setNewSenderAddress NOTIFY addSheetChanged)
    Q_PROPERTY(QString newSenderName READ newSenderName WRITE setNewSenderName NOTIFY addSheetChanged)
    Q_PROPERTY(QString newSenderNote READ newSenderNote WRITE setNewSenderNote NOTIFY addSheetChanged)
    Q_PROPERTY(bool isValid READ isValid NOTIFY addSheetChanged)

    Q_PROPERTY(bool showingEditNote READ showingEditNote NOTIFY noteSheetChanged)
    Q_PROPERTY(QString editNoteTitle READ editNoteTitle NOTIFY noteSheetChanged)
    Q_PROPERTY(QString editedNote READ editedNote WRITE setEditedNote NOTIFY noteSheetChanged)

public:
    enum Role {
        SenderIdRole = Qt::UserRole,
        DisplayNameRole,
        SenderAddressRole,
        // Shown only when `hasNote`.
        NoteRole,
        HasNoteRole,
        AddedTextRole,
    };

    struct Dependencies
    {
        Preferences& preferences;
        SenderLists& senderLists;
        Clock clock;
    };

    // Over the screens' application context.
    explicit PreferredSendersModel(QObject* parent = nullptr);
    explicit PreferredSendersModel(Dependencies dependencies, QObject* parent = nullptr);

    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<PreferredSender>& shownSenders() const { return m_rows; }
    [[nodiscard]] bool hasSenders() const;
    // While there are senders or a search text to clear.
    [[nodiscard]] bool showsSearch() const { return hasSenders() || !searchText().isEmpty(); }
    [[nodiscard]] bool isEmpty() const { return m_rows.isEmpty(); }
    [[nodiscard]] QString emptyTitle() const;
    [[nodiscard]] QString emptyMessage() const;

    [[nodiscard]] bool showingAddSender() const { return m_showingAddSender; }
    void setShowingAddSender(bool showing);
    [[nodiscard]] const QString& newSenderAddress() const { return m_newSenderAddress; }
    void setNewSenderAddress(const QString& text);
    [[nodiscard]] const QString& newSenderName() const { return m_newSenderName; }
    void setNewSenderName(const QString& text);
    [[nodiscard]] const QString& newSenderNote() const { return m_newSenderNote; }
    void setNewSenderNote(const QString& text);
    // The address as typed holds an "@"; nothing else is asked of it.
    [[nodiscard]] bool isValid() const { return m_newSenderAddress.contains(u'@'); }

    [[nodiscard]] bool showingEditNote() const { return m_editing.has_value(); }
    [[nodiscard]] const QString& editNoteTitle() const { return m_editNoteTitle; }
    [[nodiscard]] const QString& editedNote() const { return m_editedNote; }
    void setEditedNote(const QString& text);

    // Adds the sheet's sender, trimmed of spaces and tabs at either end (a
    // note of blanks stays an empty note), unless its address is listed in
    // any letter case; either way the sheet closes with its fields cleared.
    // Does nothing while the address is not valid.
    Q_INVOKABLE void addSender();
    // Closes the sheet with its fields cleared.
    Q_INVOKABLE void cancelAddSender();
    // No confirmation; an unknown id does nothing.
    Q_INVOKABLE void removeSender(const QString& senderId);
    // The senders shown at these rows.
    Q_INVOKABLE void removeShownRows(const QList<int>& rows);
    // Opens the note sheet with the sender's stored note.
    Q_INVOKABLE void editNote(const QString& senderId);
    // Stores the note as typed (an empty one removes it) and closes the sheet,
    // also when the sender is gone meanwhile.
    Q_INVOKABLE void saveNote();
    Q_INVOKABLE void cancelEditNote();

    // Without spaces, tabs and the other horizontal blanks at either end; line
    // breaks stay.
    [[nodiscard]] static QString trimBlanks(const QString& text);

Q_SIGNALS:
    void listChanged();
    void addSheetChanged();
    void noteSheetChanged();

private:
    void refresh() override;
    [[nodiscard]] qsizetype shownCount() const override { return m_rows.size(); }
    void clearAddSheet();
    void closeNoteSheet();

    QPointer<Preferences> m_preferences;
    SenderLists& m_senderLists;
    Clock m_clock;
    QList<PreferredSender> m_rows;

    bool m_showingAddSender = false;
    QString m_newSenderAddress;
    QString m_newSenderName;
    QString m_newSenderNote;

    std::optional<QUuid> m_editing;
    QString m_editNoteTitle;
    QString m_editedNote;
};

} // namespace qm
