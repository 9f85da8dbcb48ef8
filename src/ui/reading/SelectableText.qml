import QtQuick
import Quillmarsh.Common

// A read-only text the user can select and copy.
TextEdit {
    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    color: Theme.primaryText
    font: Theme.body
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
