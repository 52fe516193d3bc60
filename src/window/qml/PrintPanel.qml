import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The text to print and the print and control command buttons.
ColumnLayout {
    id: panel

    required property var app

    spacing: 12

    // The editor stays editable while a send runs.
    ScrollView {
        objectName: "textEditorFrame"
        Layout.topMargin: 8
        Layout.fillWidth: true
        Layout.minimumHeight: 100
        Layout.preferredHeight: 100
        background: Rectangle {
            radius: 4
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(0.5, 0.5, 0.5, 0.35)
        }
        TextArea {
            objectName: "textEditor"
            text: panel.app.text
            background: null
            onTextChanged: {
                if (text !== panel.app.text)
                    panel.app.text = text;
            }
        }
    }

    ActionGrid {
        objectName: "printGrid"
        Layout.fillWidth: true
        app: panel.app
        actions: panel.app.printActions
        namePrefix: "print_"
        enabled: !panel.app.isBusy
    }
}
