import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QZPrinter.Model

// The text to print and the print and control command buttons.
ColumnLayout {
    id: panel

    required property AppModel app
    required property Flickable page
    readonly property JobForm form: app.form
    readonly property var texts: app.language.texts

    spacing: 12

    // The editor stays editable while a job runs.
    Item {
        Layout.topMargin: 8
        Layout.fillWidth: true
        Layout.minimumHeight: 100
        Layout.preferredHeight: 120

        ScrollView {
            id: editorView
            objectName: "textEditorFrame"
            anchors.fill: parent
            // The wheel goes through the relay below, which hands it to the page at the ends.
            Component.onCompleted: (contentItem as Flickable).interactive = false
            ScrollBar.vertical.policy: (contentItem as Flickable).contentHeight > height
                                       ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            background: Rectangle {
                radius: 4
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(0.5, 0.5, 0.5, 0.35)
            }
            TextArea {
                id: editor
                objectName: "textEditor"
                background: null
                // Set once, then only when the model's text differs (another part changed it):
                // re-setting an equal long text would lay it out again at every key.
                Component.onCompleted: text = panel.form.text
                onTextChanged: {
                    if (text !== panel.form.text)
                        panel.form.text = text;
                }
                Connections {
                    target: panel.form
                    function onTextChanged() {
                        if (editor.text !== panel.form.text)
                            editor.text = panel.form.text;
                    }
                }
                // On the editor itself: a text area takes the wheel before its view would.
                WheelRelay {
                    view: editorView.contentItem as Flickable
                    page: panel.page
                }
            }
        }
    }

    ActionGrid {
        objectName: "printGrid"
        Layout.fillWidth: true
        app: panel.app
        actions: panel.form.printActions
        namePrefix: "print_"
        enabled: !panel.app.progress.busy
    }

    // How the image button turns grey into dots; fixed while a job runs, like the buttons.
    RowLayout {
        objectName: "ditherRow"
        enabled: !panel.app.progress.busy
        Label {
            objectName: "ditherLabel"
            text: panel.texts.ditherLabel
        }
        ComboBox {
            objectName: "ditherPicker"
            Layout.preferredWidth: 320
            model: panel.form.ditherMethods
            textRole: "label"
            valueRole: "value"
            currentIndex: {
                const rows = panel.form.ditherMethods;
                for (let i = 0; i < rows.length; ++i) {
                    if (rows[i].value === panel.form.ditherMethod)
                        return i;
                }
                return -1;
            }
            onActivated: panel.form.ditherMethod = currentValue
        }
    }
}
