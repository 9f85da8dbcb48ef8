import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmarsh.Common

// A date-only field: the local day of `date` in the medium style, typed or
// picked on a month grid. The chosen day keeps the clock time of `date`; a
// day after `maximumDate` (when valid) is not taken. The owner takes a
// choice from `picked` and hands it back through `date`.
TextField {
    id: field

    property date date
    property date maximumDate
    property string help

    signal picked(date date)

    function show() {
        text = DateFieldFormat.text(date);
    }

    // A typed day is taken when it reads as a day that may be chosen.
    function commit() {
        const typed = DateFieldFormat.parse(text, date);
        if (!isNaN(typed.getTime()) && !DateFieldFormat.isAfterDay(typed, maximumDate)
                && typed.getTime() !== date.getTime())
            picked(typed);
        show();
    }

    function choose(year, month, day) {
        const chosen = DateFieldFormat.onDay(date, year, month, day);
        if (isNaN(chosen.getTime()) || DateFieldFormat.isAfterDay(chosen, maximumDate))
            return;
        calendar.close();
        if (chosen.getTime() !== date.getTime())
            picked(chosen);
    }

    implicitWidth: Math.max(140 * Theme.textScale, contentWidth + leftPadding + rightPadding)
    rightPadding: calendarButton.width + 4
    font: Theme.body
    selectByMouse: true
    Accessible.description: help
    ToolTip.text: help
    ToolTip.visible: hovered && help !== ""
    ToolTip.delay: 600

    onDateChanged: show()
    Component.onCompleted: show()
    onEditingFinished: commit()

    ToolButton {
        id: calendarButton
        anchors {
            right: parent.right
            verticalCenter: parent.verticalCenter
        }
        enabled: field.enabled
        display: AbstractButton.IconOnly
        icon.source: Icons.source("calendar")
        icon.width: Theme.body.pixelSize
        icon.height: Theme.body.pixelSize
        text: qsTr("Choose a date")
        Accessible.name: text
        focusPolicy: Qt.NoFocus
        onClicked: {
            calendar.shownYear = DateFieldFormat.year(field.date);
            calendar.shownMonth = DateFieldFormat.month(field.date) - 1;
            calendar.open();
        }
    }

    Popup {
        id: calendar

        // The month on show; January is 0, as the grid counts.
        property int shownYear: 2000
        property int shownMonth: 0

        function step(months) {
            const index = shownYear * 12 + shownMonth + months;
            shownYear = Math.floor(index / 12);
            shownMonth = index % 12;
        }

        y: field.height + 2
        padding: 8
        // Kept inside the window, whatever the field's place.
        margins: 8
        font: Theme.body

        contentItem: ColumnLayout {
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                ToolButton {
                    display: AbstractButton.IconOnly
                    icon.source: Icons.source("chevron.left")
                    text: qsTr("Previous month")
                    Accessible.name: text
                    onClicked: calendar.step(-1)
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: Qt.locale().standaloneMonthName(calendar.shownMonth) + " " + calendar.shownYear
                    textFormat: Text.PlainText
                    font: Theme.headline
                }
                ToolButton {
                    display: AbstractButton.IconOnly
                    icon.source: Icons.source("chevron.right")
                    text: qsTr("Next month")
                    Accessible.name: text
                    onClicked: calendar.step(1)
                }
            }
            DayOfWeekRow {
                Layout.fillWidth: true
                locale: grid.locale
                font: Theme.caption
            }
            MonthGrid {
                id: grid
                Layout.fillWidth: true
                month: calendar.shownMonth
                year: calendar.shownYear
                font: Theme.body

                delegate: Label {
                    id: dayCell

                    required property var model
                    readonly property bool isShown: model.month === grid.month
                    readonly property bool isChosen: isShown && model.day === DateFieldFormat.day(field.date)
                                                     && model.month + 1 === DateFieldFormat.month(field.date)
                                                     && model.year === DateFieldFormat.year(field.date)
                    readonly property bool isTooLate: DateFieldFormat.isAfterDay(
                                                          DateFieldFormat.onDay(field.date, model.year,
                                                                                model.month + 1, model.day),
                                                          field.maximumDate)

                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: model.day
                    textFormat: Text.PlainText
                    font: grid.font
                    color: isChosen ? "white" : Theme.primaryText
                    opacity: isTooLate ? 0.3 : isShown ? 1 : 0.45
                    Accessible.role: Accessible.Button
                    Accessible.name: DateFieldFormat.text(DateFieldFormat.onDay(field.date, model.year, model.month + 1, model.day))
                    background: Rectangle {
                        radius: height / 2
                        color: dayCell.isChosen ? Theme.readableOn(Theme.accent, "white") : "transparent"
                    }
                }
                onClicked: date => field.choose(date.getFullYear(), date.getMonth() + 1, date.getDate())
            }
        }
    }
}
