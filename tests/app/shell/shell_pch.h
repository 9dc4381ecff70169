// Precompiled for the shell's tests: the Qt and GoogleTest headers every file reads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>
