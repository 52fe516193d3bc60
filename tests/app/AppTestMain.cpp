// The model tests need an application object for their event loop: the model's replies and
// send results arrive as queued calls.

#include <QCoreApplication>
#include <QLocale>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    // Time stamps in one known style: [14:05:09].
    QLocale::setDefault(QLocale::c());
    return RUN_ALL_TESTS();
}
