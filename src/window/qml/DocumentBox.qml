pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QZPrinter.Model

// A receipt written in the ReceiptLine language: its file, the paper width, the editor, the
// print button and the paper it will print as, which follows the typing a moment after it stops.
ColumnLayout {
    id: box

    required property AppModel app
    required property var preview
    required property Flickable page
    readonly property DocumentForm document: app.document
    readonly property var texts: app.language.texts

    spacing: 8

    Binding {
        target: box.preview
        property: "text"
        value: box.document.text
    }
    Binding {
        target: box.preview
        property: "paperWidth"
        value: box.document.paperWidth
    }

    // The status line is written in the interface language.
    Connections {
        target: box.app.language
        function onChanged() {
            box.preview.redraw();
        }
    }

    Label {
        objectName: "documentNote"
        Layout.topMargin: 8
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: box.texts.documentNote
    }

    // Opening and saving wait while a file is read or written; they never wait for a job.
    RowLayout {
        objectName: "documentFileRow"
        Layout.fillWidth: true
        spacing: 8
        Button {
            objectName: "openDocumentButton"
            text: box.texts.openDocument
            enabled: !box.document.fileBusy
            onClicked: box.app.trigger("openDocument")
        }
        Button {
            objectName: "saveDocumentButton"
            text: box.texts.saveDocument
            enabled: !box.document.fileBusy
            onClicked: box.app.trigger("saveDocument")
        }
        Button {
            objectName: "saveDocumentAsButton"
            text: box.texts.saveDocumentAs
            enabled: !box.document.fileBusy
            onClicked: box.app.trigger("saveDocumentAs")
        }
        Label {
            objectName: "documentFileLabel"
            Layout.fillWidth: true
            elide: Text.ElideMiddle
            text: box.document.fileLabel
        }
        Label {
            objectName: "paperWidthLabel"
            text: box.texts.paperWidth
        }
        ComboBox {
            objectName: "paperWidthPicker"
            Layout.preferredWidth: 200
            model: box.document.paperWidths
            textRole: "label"
            valueRole: "value"
            currentIndex: box.document.paperWidth === 576 ? 1 : 0
            onActivated: box.document.paperWidth = currentValue
        }
    }

    // Monospaced and unwrapped, so the columns of the text line up as on the paper.
    Item {
        Layout.fillWidth: true
        Layout.minimumHeight: 120
        Layout.preferredHeight: 220

        ScrollView {
            id: editorView
            objectName: "documentEditorFrame"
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
                objectName: "documentEditor"
                background: null
                font.family: "monospace"
                placeholderText: box.texts.documentPlaceholder
                // Set once, then only when the model's text differs (a file was opened):
                // re-setting an equal long text would lay it out again at every key.
                Component.onCompleted: text = box.document.text
                onTextChanged: {
                    if (text !== box.document.text)
                        box.document.text = text;
                }
                Connections {
                    target: box.document
                    function onTextChanged() {
                        if (editor.text !== box.document.text)
                            editor.text = box.document.text;
                    }
                }
                // On the editor itself: a text area takes the wheel before its view would.
                WheelRelay {
                    view: editorView.contentItem as Flickable
                    page: box.page
                }
            }
        }
    }

    Button {
        objectName: "printDocumentButton"
        text: box.texts.printDocument
        enabled: !box.app.progress.busy
        onClicked: box.app.trigger("printDocument")
    }

    Label {
        objectName: "documentPreviewStatus"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        visible: text.length > 0
        color: "#c00000"
        text: box.preview.status
    }

    PaperView {
        objectName: "documentPaper"
        Layout.fillWidth: true
        Layout.preferredHeight: 360
        preview: box.preview
        provider: "documentpreview"
        page: box.page
    }
}
