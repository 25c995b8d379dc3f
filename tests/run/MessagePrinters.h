// GoogleTest printers for what a message box is made of (its icon, buttons and answer, and its
// texts), so that a failed compare of a message names each field instead of dumping bytes. Used by
// the run's recorder and by the window tests; a test program includes it in every file that
// compares these values, so that all of them print alike.
#pragma once

#include <ostream>
#include <string>

#include "BackupWindow.h"

inline void PrintTo(BackupWindow::Icon icon, std::ostream* os) {
  switch (icon) {
    case BackupWindow::Icon::None:
      *os << "Icon::None";
      return;
    case BackupWindow::Icon::Exclamation:
      *os << "Icon::Exclamation";
      return;
    case BackupWindow::Icon::Information:
      *os << "Icon::Information";
      return;
    case BackupWindow::Icon::Question:
      *os << "Icon::Question";
      return;
    case BackupWindow::Icon::Stop:
      *os << "Icon::Stop";
      return;
  }
  *os << "Icon(" << static_cast<int>(icon) << ")";
}

inline void PrintTo(BackupWindow::Buttons buttons, std::ostream* os) {
  switch (buttons) {
    case BackupWindow::Buttons::Ok:
      *os << "Buttons::Ok";
      return;
    case BackupWindow::Buttons::YesNo:
      *os << "Buttons::YesNo";
      return;
  }
  *os << "Buttons(" << static_cast<int>(buttons) << ")";
}

inline void PrintTo(BackupWindow::Answer answer, std::ostream* os) {
  switch (answer) {
    case BackupWindow::Answer::Ok:
      *os << "Answer::Ok";
      return;
    case BackupWindow::Answer::Yes:
      *os << "Answer::Yes";
      return;
    case BackupWindow::Answer::No:
      *os << "Answer::No";
      return;
  }
  *os << "Answer(" << static_cast<int>(answer) << ")";
}

namespace runtest {

// `text` (UTF-8) in double quotes, as it reads: line breaks, carriage returns and other control
// characters as escapes, so that a message of several lines prints on one.
inline void PrintText(const std::string& text, std::ostream* os) {
  static const char kHex[] = "0123456789abcdef";
  *os << '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      *os << "\\r";
    } else if (c == '\n') {
      *os << "\\n";
    } else if (c == '"' || c == '\\') {
      *os << '\\' << c;
    } else if (byte < 0x20 || byte == 0x7f) {
      *os << "\\x" << kHex[byte >> 4] << kHex[byte & 0xf];
    } else {
      *os << c;
    }
  }
  *os << '"';
}

}  // namespace runtest
