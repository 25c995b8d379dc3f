// Small conversions shared by the file system layer's tests.
#pragma once

#include <QString>
#include <string>

#include "NativeText.h"

namespace fstest {

// A native path or name (bytes) as the program's text, and back.
inline QString Q(const std::string& bytes) { return NativeText::FromNative(bytes); }
inline std::string N(const QString& text) { return NativeText::ToNative(text).toStdString(); }

}  // namespace fstest
