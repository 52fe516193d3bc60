import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QZPrinter.Model

// Raw hexadecimal bytes typed by the user, sent as they are.
ColumnLayout {
    id: box

    required property AppModel app
    readonly property var texts: app.language.texts

    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 8
        TextField {
            objectName: "hexField"
            Layout.fillWidth: true
            placeholderText: box.texts.hexPlaceholder
            text: box.app.form.hexInput
            onTextEdited: box.app.form.hexInput = text
        }
        Button {
            objectName: "sendButton"
            text: box.texts.send
            enabled: !box.app.progress.busy
            onClicked: box.app.trigger("send")
        }
    }
}
