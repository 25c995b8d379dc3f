#include "DialogControls.h"

#include <QByteArray>
#include <QCheckBox>
#include <QDialog>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMimeData>
#include <QObject>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <optional>

#include "DRAVU_FileSystem.h"
#include "NativeText.h"
#include "WindowServices.h"

namespace DialogControls {

namespace {

// The folder that a drag carries when it carries one local folder and nothing else: a file: URL
// of this machine whose path names a folder (or a link to one, as a pattern's root may be) at
// the time of asking; nullopt otherwise.
std::optional<QString> DraggedFolder(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return std::nullopt;
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1) return std::nullopt;
  const QUrl& url = urls.front();
  const bool thisMachine = url.host().isEmpty() || url.host() == QStringLiteral("localhost");
  if (url.scheme() != QStringLiteral("file") || !thisMachine || url.hasQuery() || url.hasFragment()) {
    return std::nullopt;
  }
  // The path's bytes as the file manager encoded them, so that a name that is not UTF-8 names
  // the very folder it was dragged from (QUrl::toLocalFile would decode it as UTF-8).
  QString path =
      NativeText::FromNative(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
  if (!path.startsWith(u'/')) return std::nullopt;
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  if (!DRAVU_FileSystem().FolderExists(path)) return std::nullopt;
  return path;
}

// The action a drop of a folder is taken as: a copy of its name (or a link where the source
// offers no copy), never a move, which would tell the file manager that it may remove the
// folder. Qt::IgnoreAction when the source offers neither.
Qt::DropAction FolderDropAction(Qt::DropActions offered) {
  if (offered & Qt::CopyAction) return Qt::CopyAction;
  if (offered & Qt::LinkAction) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

// Takes the drags and drops meant for one folder box in place of the box itself: a read-only
// line edit refuses every drop, and an editable one would insert the dragged text.
class FolderDropFilter : public QObject {
 public:
  explicit FolderDropFilter(QLineEdit* box) : QObject(box), m_box(box) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched != m_box || (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)) {
      return QObject::eventFilter(watched, event);
    }
    auto* drop = static_cast<QDropEvent*>(event);
    // The folder is looked at when the drag enters and again when it is dropped, not at every
    // move of the pointer over the box.
    if (type != QEvent::DragMove) m_folder = DraggedFolder(drop->mimeData());
    const Qt::DropAction action = FolderDropAction(drop->possibleActions());
    if (!m_folder || action == Qt::IgnoreAction) {
      drop->ignore();
      return true;
    }
    drop->setDropAction(action);
    drop->accept();
    if (type == QEvent::Drop) SetFolderText(m_box, *m_folder);
    return true;
  }

 private:
  QLineEdit* m_box;
  std::optional<QString> m_folder;  // what the drag over the box carries
};

}  // namespace

Qt::WindowFlags FixedDialogFlags() {
  return Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
}

void PrepareFixedDialog(QDialog* dialog, const QString& caption, int widthTwips, int heightTwips) {
  dialog->setWindowTitle(caption);
  dialog->setFont(WindowServices::GothicFont());
  dialog->setWindowIcon(WindowServices::ProgramIcon());
  dialog->setSizeGripEnabled(false);
  dialog->setFixedSize(WindowServices::TwipsToPixelsX(widthTwips, dialog),
                       WindowServices::TwipsToPixelsY(heightTwips, dialog));
}

void ShowModalAt(QDialog* dialog, QWidget* owner, int leftTwips, int topTwips) {
  if (owner != nullptr && dialog->parentWidget() != owner) dialog->setParent(owner, dialog->windowFlags());
  const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  const QPoint origin = screen != nullptr ? screen->geometry().topLeft() : QPoint();
  dialog->setGeometry(QRect(origin + QPoint(WindowServices::TwipsToPixelsX(leftTwips, dialog),
                                            WindowServices::TwipsToPixelsY(topTwips, dialog)),
                            dialog->size()));
  dialog->setModal(true);
  dialog->exec();
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QLineEdit* MakeFolderBox(QWidget* parent, const char* name, QRect geometry) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(geometry);
  box->setReadOnly(true);
  QPalette colors = box->palette();
  colors.setColor(QPalette::Base, colors.color(QPalette::Button));
  box->setPalette(colors);
  return box;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption, bool checked,
                        QRect geometry) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(geometry);
  box->setChecked(checked);
  return box;
}

void SetFolderText(QLineEdit* box, const QString& path) {
  box->setText(path);
  box->setCursorPosition(0);
}

void AcceptFolderDrops(QLineEdit* box) {
  box->setAcceptDrops(true);
  box->installEventFilter(new FolderDropFilter(box));
}

}  // namespace DialogControls
