#pragma once

#include "QtPictures.h"
#include "RuntimeModules.h"

// The Qt part of picture decoding as a module of its own: the picture module loads it only for
// a picture its own decoders leave to Qt's readers.
using QtPicturesFunction = const Imaging::QtPictures::Functions*();
inline constexpr RuntimeModules::Entry<QtPicturesFunction> pictureQtEntry{
    "qz-printer-picture-qt.so", "qzQtPictures"};
