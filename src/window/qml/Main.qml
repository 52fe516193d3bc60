import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The one window: a language picker at the top right and five titled boxes in a scrolling
// column. Every value and every label comes from the model, so a language switch relabels all.
ApplicationWindow {
    id: root
    objectName: "mainWindow"

    required property var model
    // The preview of the next print (a JobPreview); the preview box shows only when it is set.
    property var preview: null

    title: "QZ Printer macOS"
    width: 860
    height: 760
    minimumWidth: 820
    minimumHeight: 720

    // Each time the window is shown the device lists are read anew.
    onVisibleChanged: {
        if (visible)
            root.model.refresh();
    }

    // Whoever changes the channel kind, the open channel belongs to the old kind.
    Connections {
        target: root.model
        function onTransportKindChanged() {
            root.model.disconnect();
        }
    }

    ScrollView {
        id: scroll
        objectName: "scrollView"
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: column.implicitHeight + 2 * column.margin

        ColumnLayout {
            id: column
            readonly property int margin: 20
            x: margin
            y: margin
            width: scroll.availableWidth - 2 * margin
            spacing: 16

            RowLayout {
                objectName: "headerRow"
                Layout.fillWidth: true

                ProgressBar {
                    objectName: "sendProgress"
                    visible: root.model.isBusy
                    Layout.preferredWidth: 200
                    indeterminate: root.model.totalBytes <= 0
                    value: root.model.totalBytes > 0 ? root.model.sentBytes / root.model.totalBytes : 0
                }
                Label {
                    objectName: "sendProgressText"
                    visible: root.model.isBusy
                    text: root.model.sentBytes + " / " + root.model.totalBytes
                }
                Item {
                    Layout.fillWidth: true
                }
                RowLayout {
                    objectName: "languageRow"
                    Layout.fillWidth: false
                    Layout.preferredWidth: 260
                    Layout.maximumWidth: 260
                    Label {
                        objectName: "languageLabel"
                        text: root.model.texts.language
                    }
                    ComboBox {
                        objectName: "languagePicker"
                        Layout.fillWidth: true
                        model: root.model.languages
                        textRole: "label"
                        valueRole: "value"
                        currentIndex: root.indexOf(root.model.languages, "value", root.model.appLanguage)
                        onActivated: root.model.appLanguage = currentValue
                    }
                }
            }

            GroupBox {
                objectName: "connectionBox"
                title: root.model.texts.connection
                Layout.fillWidth: true
                ConnectionBox {
                    app: root.model
                    width: parent.width
                }
            }
            GroupBox {
                objectName: "printBox"
                title: root.model.texts.printTest
                Layout.fillWidth: true
                PrintPanel {
                    app: root.model
                    width: parent.width
                }
            }
            GroupBox {
                objectName: "previewBox"
                title: root.model.texts.previewTitle
                visible: root.preview !== null
                Layout.fillWidth: true
                PreviewBox {
                    app: root.model
                    preview: root.preview
                    width: parent.width
                }
            }
            GroupBox {
                objectName: "settingsBox"
                title: root.model.texts.printerSettings
                Layout.fillWidth: true
                SettingsPanel {
                    app: root.model
                    width: parent.width
                }
            }
            GroupBox {
                objectName: "rawHexBox"
                title: root.model.texts.rawHex
                Layout.fillWidth: true
                RawHexBox {
                    app: root.model
                    width: parent.width
                }
            }
            GroupBox {
                objectName: "logBox"
                title: root.model.texts.runLog
                Layout.fillWidth: true
                LogBox {
                    app: root.model
                    width: parent.width
                }
            }
        }
    }

    // The row of `list` whose `role` equals `value`, or -1.
    function indexOf(list, role, value) {
        for (let i = 0; i < list.length; ++i) {
            if (list[i][role] === value)
                return i;
        }
        return -1;
    }
}
