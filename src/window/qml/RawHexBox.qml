import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Raw hexadecimal bytes typed by the user, sent as they are.
ColumnLayout {
    id: box

    required property var app

    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 8
        TextField {
            objectName: "hexField"
            Layout.fillWidth: true
            placeholderText: box.app.texts.hexPlaceholder
            text: box.app.hexInput
            onTextEdited: box.app.hexInput = text
        }
        Button {
            objectName: "sendButton"
            text: box.app.texts.send
            enabled: !box.app.isBusy
            onClicked: box.app.trigger("send")
        }
    }
}
