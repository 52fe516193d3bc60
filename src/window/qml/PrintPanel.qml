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

    // How the image button turns grey into dots; fixed while a send runs, like the buttons.
    RowLayout {
        objectName: "ditherRow"
        enabled: !panel.app.isBusy
        Label {
            objectName: "ditherLabel"
            text: panel.app.texts.ditherLabel
        }
        ComboBox {
            objectName: "ditherPicker"
            Layout.preferredWidth: 320
            model: panel.app.ditherMethods
            textRole: "label"
            valueRole: "value"
            currentIndex: panel.app.ditherMethods.findIndex(row => row.value === panel.app.ditherMethod)
            onActivated: panel.app.ditherMethod = currentValue
        }
    }
}
