#pragma once

#include "StateWait.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace qm::test {

// Drives Qt's own file dialog as a person does: finds the one that is
// shown, types into its name field, presses Return, and answers the
// question it asks before replacing a file.
class FileDialogDriver
{
public:
    // The file dialog on screen, once one is (waits for it); none after a
    // while without one.
    [[nodiscard]] static QFileDialog* shown()
    {
        QFileDialog* found = nullptr;
        const auto isShown = [&found] {
            found = current();
            return found != nullptr;
        };
        (void)QTest::qWaitFor(isShown, qm::test::stateWait);
        return found;
    }

    // The file dialog on screen now, if any.
    [[nodiscard]] static QFileDialog* current()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    [[nodiscard]] static QLineEdit* nameField(QFileDialog& dialog)
    {
        return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    }

    // Replaces the name field's text with `name` (a name or a whole path)
    // and presses Return, as a person accepting it does.
    static void enter(QFileDialog& dialog, const QString& name)
    {
        QLineEdit* field = nameField(dialog);
        field->selectAll();
        QTest::keyClicks(field, name);
        pressReturn(dialog);
    }

    // Return, to whatever has the keys: the name field, or the list of
    // completions that typing opened over it.
    static void pressReturn(QFileDialog& dialog) { QTest::keyClick(dialog.windowHandle(), Qt::Key_Return); }

    // Answers the next question with `button`, once it is asked; `question`
    // receives its text.
    static void answerNextQuestion(QMessageBox::StandardButton button, QString& question)
    {
        auto* poll = new QTimer(qApp);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, button, &question] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            question = box->text();
            box->button(button)->click();
            poll->deleteLater();
        });
        poll->start();
    }
};

} // namespace qm::test
