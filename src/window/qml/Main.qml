pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QZPrinter.Model

// The one window: what happened last in a bar that is always in view, then a scrolling column
// with the language picker and six titled boxes. Every value and every label comes from the
// model, so a language switch relabels all.
ApplicationWindow {
    id: root
    objectName: "mainWindow"

    required property AppModel app
    // The preview of the next print; the preview box shows only when it is set.
    property var preview: null
    // The receipt document's preview; the document box shows only when it is set.
    property var documentPreview: null
    readonly property var texts: app.language.texts
    // The boxes below the first screen are made once the first frame is shown, so the window
    // appears sooner; this says when all of them are there. They are loaded from their files
    // (this Qt cannot load an inline component of a file with bound components in a Loader).
    property bool firstFrameShown: false
    readonly property bool complete: previewLoader.status === Loader.Ready
                                     && documentLoader.status === Loader.Ready
                                     && settingsLoader.status === Loader.Ready
                                     && rawHexLoader.status === Loader.Ready
                                     && logLoader.status === Loader.Ready

    title: "QZ Printer macOS"
    // The size and the least size are set from the screen the window is on (MainWindow).

    // Each time the window is shown the device lists are read anew, off the window's thread
    // and once it has drawn itself (the first time after its first frame).
    onVisibleChanged: {
        if (visible && firstFrameShown)
            root.app.connection.refresh();
    }
    onFrameSwapped: {
        if (!firstFrameShown) {
            firstFrameShown = true;
            root.app.connection.refresh();
        }
    }

    header: ResultBar {
        app: root.app
    }

    ScrollView {
        id: scroll
        objectName: "scrollView"
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: column.implicitHeight + 2 * column.margin
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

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
                        text: root.texts.language
                    }
                    ComboBox {
                        objectName: "languagePicker"
                        Layout.fillWidth: true
                        model: root.app.language.choices
                        textRole: "label"
                        valueRole: "value"
                        currentIndex: root.indexOf(root.app.language.choices, "value",
                                                   root.app.language.choice)
                        onActivated: root.app.language.choice = currentValue
                    }
                }
            }

            GroupBox {
                objectName: "connectionBox"
                title: root.texts.connection
                Layout.fillWidth: true
                ConnectionBox {
                    app: root.app
                    width: parent.width
                }
            }
            GroupBox {
                objectName: "printBox"
                title: root.texts.printTest
                Layout.fillWidth: true
                PrintPanel {
                    app: root.app
                    page: scroll.contentItem as Flickable
                    width: parent.width
                }
            }
            GroupBox {
                objectName: "previewBox"
                title: root.texts.previewTitle
                visible: root.preview !== null
                Layout.fillWidth: true
                Loader {
                    id: previewLoader
                    width: parent.width
                    active: root.firstFrameShown
                    asynchronous: true
                    Component.onCompleted: setSource("PreviewBox.qml", {
                        app: root.app,
                        preview: root.preview,
                        page: scroll.contentItem as Flickable
                    })
                }
            }
            GroupBox {
                objectName: "documentBox"
                title: root.texts.documentTitle
                visible: root.documentPreview !== null
                Layout.fillWidth: true
                Loader {
                    id: documentLoader
                    width: parent.width
                    active: root.firstFrameShown
                    asynchronous: true
                    Component.onCompleted: setSource("DocumentBox.qml", {
                        app: root.app,
                        preview: root.documentPreview,
                        page: scroll.contentItem as Flickable
                    })
                }
            }
            GroupBox {
                objectName: "settingsBox"
                title: root.texts.printerSettings
                Layout.fillWidth: true
                Loader {
                    id: settingsLoader
                    width: parent.width
                    active: root.firstFrameShown
                    asynchronous: true
                    Component.onCompleted: setSource("SettingsPanel.qml", {
                        app: root.app
                    })
                }
            }
            GroupBox {
                objectName: "rawHexBox"
                title: root.texts.rawHex
                Layout.fillWidth: true
                Loader {
                    id: rawHexLoader
                    width: parent.width
                    active: root.firstFrameShown
                    asynchronous: true
                    Component.onCompleted: setSource("RawHexBox.qml", {
                        app: root.app
                    })
                }
            }
            GroupBox {
                objectName: "logBox"
                title: root.texts.runLog
                Layout.fillWidth: true
                Loader {
                    id: logLoader
                    width: parent.width
                    active: root.firstFrameShown
                    asynchronous: true
                    Component.onCompleted: setSource("LogBox.qml", {
                        app: root.app,
                        page: scroll.contentItem as Flickable
                    })
                }
            }
        }
    }

    // The row of `list` whose `role` equals `value`, or -1.
    function indexOf(list: var, role: string, value: var): int {
        for (let i = 0; i < list.length; ++i) {
            if (list[i][role] === value)
                return i;
        }
        return -1;
    }
}
