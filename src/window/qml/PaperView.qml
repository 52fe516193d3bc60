pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls

// A preview's paper at one dot per pixel, in bands from its image provider that are made only
// as they scroll into view, so that a paper many metres long costs the window no more than the
// part it shows. The wheel scrolls it, then the page.
Item {
    id: view

    required property var preview
    // The image provider's name: "image://<provider>/<revision>/<band>".
    required property string provider
    required property Flickable page
    // The paper's size, as drawn (a 1 x 1 placeholder when there is no picture).
    readonly property size paperSize: preview.imageSize.width > 0
                                      ? preview.imageSize : Qt.size(1, 1)

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0.5, 0.5, 0.5, 0.15)
    }
    ListView {
        id: list
        objectName: view.objectName + "Bands"
        anchors.fill: parent
        clip: true
        // The wheel goes through the relay below, which hands it to the page at the ends.
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: view.paperSize.width
        // A band above and below what is in view, so scrolling rarely waits for one.
        cacheBuffer: view.preview.bandHeight
        model: Math.ceil(view.paperSize.height / view.preview.bandHeight)
        ScrollBar.vertical: ScrollBar {
            policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }
        delegate: Image {
            required property int index
            objectName: view.objectName + "Band_" + index
            width: view.paperSize.width
            height: Math.min(view.preview.bandHeight,
                             view.paperSize.height - index * view.preview.bandHeight)
            cache: false
            smooth: false
            source: "image://" + view.provider + "/" + view.preview.revision + "/" + index
        }
    }
    WheelRelay {
        view: list
        page: view.page
    }
}
