// Precompiled once for the view tests: the tests' common headers and the Qt widget headers they
// read. QtTest stays out: its headers read macros whose values differ from one test to the next.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "support/pch/test_pch.h"
