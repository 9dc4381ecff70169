// Precompiled for the kit's tests: Qt and GoogleTest headers every test file reads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <QWidget>
