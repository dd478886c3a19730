// The database login dialog (Qt): a fixed-size modal window that asks for a
// user name and password for a named database.
#include "shell/backend.h"
#include "shell/core.h"
#include "shell/qt/access.h"
#include "shell/qt/app_icon.h"
#include "shell/qt/convert.h"
#include "shell/qt/frame.h"
#include "shell/qt/modal.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace shell::backend {
namespace {

constexpr int kMaxLength = 31;

class LoginDialog : public QDialog {
public:
    LoginDialog(const String& databaseName, const String& userName, bool userNameReadOnly);

    QString UserName() const { return userName_->text(); }
    QString Password() const { return password_->text(); }

    void PlaceOnScreen();

private:
    QLabel* AddLabel(const QString& text, const char* name);
    QLineEdit* AddEdit(const char* name);
    void LayOut();

    QFrame* panel_;
    QLabel* databaseCaption_;
    QLabel* databaseName_;
    QLabel* userNameLabel_;
    QLineEdit* userName_;
    QLabel* passwordLabel_;
    QLineEdit* password_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

LoginDialog::LoginDialog(const String& databaseName, const String& userName, bool userNameReadOnly)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      panel_(new QFrame(this))
{
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowTitle(QStringLiteral("Database Login"));
    setWindowModality(Qt::ApplicationModal);

    panel_->setObjectName(QStringLiteral("Panel"));
    panel_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

    databaseCaption_ = AddLabel(QStringLiteral("Database:"), "DatabaseLabel");
    databaseName_ = AddLabel(qt::ToQString(databaseName), "DatabaseName");
    // The name comes from the caller; it must never be read as markup.
    databaseName_->setTextFormat(Qt::PlainText);

    userNameLabel_ = AddLabel(QStringLiteral("&User Name:"), "UserNameLabel");
    userName_ = AddEdit("UserName");
    userName_->setText(qt::ToQString(userName));
    userName_->setEnabled(!userNameReadOnly);
    userNameLabel_->setBuddy(userName_);

    passwordLabel_ = AddLabel(QStringLiteral("&Password:"), "PasswordLabel");
    password_ = AddEdit("Password");
    password_->setEchoMode(QLineEdit::Password);
    // Qt masks with a bullet by default; the dialog shows asterisks.
    password_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    passwordLabel_->setBuddy(password_);

    ok_ = new QPushButton(QStringLiteral("&OK"), this);
    ok_->setObjectName(QStringLiteral("OKButton"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("CancelButton"));
    // QDialog already maps Escape and the close button to reject().
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(ok_, cancel_);
    setTabOrder(cancel_, userName_);
    setTabOrder(userName_, password_);

    LayOut();

    switch (core::InitialLoginFocus(userNameReadOnly, userName)) {
    case core::LoginField::UserName: userName_->setFocus(Qt::OtherFocusReason); break;
    case core::LoginField::Password: password_->setFocus(Qt::OtherFocusReason); break;
    }
    qt::SetWindowIcon(*this);
}

QLabel* LoginDialog::AddLabel(const QString& text, const char* name)
{
    auto* label = new QLabel(text, panel_);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QLineEdit* LoginDialog::AddEdit(const char* name)
{
    auto* edit = new QLineEdit(panel_);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMaxLength(kMaxLength);
    return edit;
}

// Fixed geometry measured from the dialog font, so the database name can be
// cut at the panel's edge instead of widening the window.
void LoginDialog::LayOut()
{
    constexpr int margin = 8;
    constexpr int padding = 10;
    constexpr int gap = 6;

    const QFontMetrics metrics(font());
    const int labelColumn = std::max({databaseCaption_->sizeHint().width(), userNameLabel_->sizeHint().width(),
                                      passwordLabel_->sizeHint().width()});
    const int fieldLeft = padding + labelColumn + gap;
    const int editWidth = std::max(140, metrics.averageCharWidth() * 22);
    const int editHeight = userName_->sizeHint().height();
    const int labelHeight = databaseCaption_->sizeHint().height();
    const int rowHeight = std::max(editHeight, labelHeight);

    const int panelWidth = fieldLeft + editWidth + padding;
    const int databaseTop = padding;
    const int userTop = databaseTop + labelHeight + gap + 2;
    const int passwordTop = userTop + rowHeight + gap;
    const int panelHeight = passwordTop + rowHeight + padding;
    panel_->setGeometry(margin, margin, panelWidth, panelHeight);

    databaseCaption_->setGeometry(padding, databaseTop, labelColumn, labelHeight);
    const int nameWidth = core::FittedLabelWidth(fieldLeft, databaseName_->sizeHint().width(), panelWidth);
    databaseName_->setGeometry(fieldLeft, databaseTop, nameWidth, labelHeight);

    const int labelOffset = (rowHeight - labelHeight) / 2;
    userNameLabel_->setGeometry(padding, userTop + labelOffset, labelColumn, labelHeight);
    userName_->setGeometry(fieldLeft, userTop, editWidth, editHeight);
    passwordLabel_->setGeometry(padding, passwordTop + labelOffset, labelColumn, labelHeight);
    password_->setGeometry(fieldLeft, passwordTop, editWidth, editHeight);

    const int buttonWidth = std::max({75, ok_->sizeHint().width(), cancel_->sizeHint().width()});
    const int buttonHeight = std::max(25, ok_->sizeHint().height());
    const int buttonTop = margin + panelHeight + gap + 2;
    const int right = margin + panelWidth;
    cancel_->setGeometry(right - buttonWidth, buttonTop, buttonWidth, buttonHeight);
    ok_->setGeometry(right - 2 * buttonWidth - gap, buttonTop, buttonWidth, buttonHeight);

    setFixedSize(right + margin, buttonTop + buttonHeight + margin);
}

void LoginDialog::PlaceOnScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect work = screen->availableGeometry();
    const QMargins frame = qt::ExpectedFrameMargins(*this);
    const QSize outer = size().grownBy(frame);
    const core::Point origin =
        core::MainFormCenterOrigin({work.x(), work.y(), work.width(), work.height()}, {work.x(), work.y()},
                                   outer.width(), outer.height());
    // setGeometry places the client area itself, wherever the frame goes.
    setGeometry(QRect(QPoint(origin.x + frame.left(), origin.y + frame.top()), size()));
}

}  // namespace

bool LoginDialogEx(const String& databaseName, String& userName, String& password, bool userNameReadOnly)
{
    LoginDialog dialog(databaseName, userName, userNameReadOnly);
    dialog.PlaceOnScreen();
    const bool accepted = qt::RunModal(dialog, qt::ApplicationModalOwner(Application ? Application->MainForm() : nullptr),
                                       qt::Disable::AllOtherWindows, qt::Placement::CentredInWorkArea) == QDialog::Accepted;
    if (accepted) {
        userName = qt::FromQString(dialog.UserName());
        password = qt::FromQString(dialog.Password());
    }
    return accepted;
}

}  // namespace shell::backend
