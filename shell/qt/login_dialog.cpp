// The database login dialog (Qt): a fixed-size modal window that asks for a
// user name and password for a named database.
#include "shell/backend.h"
#include "shell/core.h"
#include "shell/qt/app_icon.h"
#include "shell/qt/convert.h"
#include "shell/qt/frame.h"
#include "shell/qt/modal.h"

#include <QDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace shell::backend {
namespace {

// Asks for a user name and password in a fixed-size modal dialog and hands them back only when it
// is accepted. LoginDialogEx builds the dialog, places it, runs it and then reads the two edits
// while the dialog still exists. The constructor makes all the widgets before laying them out,
// because the geometry comes from their size hints. The layout arithmetic and the choice of the
// first focus belong to shell core; the code here supplies measures and applies the resulting
// rectangles.
constexpr int MaxLength = 31;

class LoginDialog : public QDialog {
public:
    LoginDialog(const String& databaseName, const String& userName, bool userNameReadOnly);

    QString UserName() const { return userName_->text(); }
    QString Password() const { return password_->text(); }

private:
    QLabel* AddLabel(const QString& text, const char* name);
    QLineEdit* AddEdit(const char* name);
    core::LoginMeasures Measure() const;
    void LayOut();

    // Set in the initialiser list, as AddLabel and AddEdit make their widgets children of it. Qt's
    // parent ownership deletes all the widgets, so these pointers own nothing.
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
    // Disabled, the field takes no focus and Tab skips it, but text() still returns the name, so
    // an accepted dialog hands it back as well.
    userName_->setEnabled(!userNameReadOnly);
    // The buddy makes the label's mnemonic work: Alt+U moves the focus to this edit.
    userNameLabel_->setBuddy(userName_);

    passwordLabel_ = AddLabel(QStringLiteral("&Password:"), "PasswordLabel");
    password_ = AddEdit("Password");
    password_->setEchoMode(QLineEdit::Password);
    // Qt masks with a bullet by default; the dialog shows asterisks.
    password_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    passwordLabel_->setBuddy(password_);

    ok_ = new QPushButton(QStringLiteral("&OK"), this);
    ok_->setObjectName(QStringLiteral("OKButton"));
    // Return pressed in either edit accepts the dialog through this button.
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("CancelButton"));
    // QDialog already maps Escape and the close button to reject().
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    // The tab chain is a ring: from the password, Tab goes on to OK.
    setTabOrder(ok_, cancel_);
    setTabOrder(cancel_, userName_);
    setTabOrder(userName_, password_);

    // Needs every widget with its final text, since Measure asks each for its size hint.
    LayOut();

    switch (core::InitialLoginFocus(userNameReadOnly, userName)) {
    case core::LoginField::UserName:
        userName_->setFocus(Qt::OtherFocusReason);
        break;
    case core::LoginField::Password:
        password_->setFocus(Qt::OtherFocusReason);
        break;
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
    // Counts UTF-16 units and also cuts text set by code: an initial name of 40 units keeps its
    // first 31.
    edit->setMaxLength(MaxLength);
    return edit;
}

// The label column takes the widest of the three captions: widths of 60, 70 and 65 give 70. The
// database name stays out of it and is passed on separately as nameWidth.
core::LoginMeasures LoginDialog::Measure() const
{
    core::LoginMeasures measures;
    measures.labelColumn = std::max(
        {databaseCaption_->sizeHint().width(), userNameLabel_->sizeHint().width(), passwordLabel_->sizeHint().width()});
    measures.labelHeight = databaseCaption_->sizeHint().height();
    measures.editHeight = userName_->sizeHint().height();
    measures.averageCharWidth = QFontMetrics(font()).averageCharWidth();
    measures.nameWidth = databaseName_->sizeHint().width();
    measures.buttonWidth = std::max(ok_->sizeHint().width(), cancel_->sizeHint().width());
    measures.buttonHeight = ok_->sizeHint().height();
    return measures;
}

// Fixed geometry measured from the dialog font, so the database name can be
// cut at the panel's edge instead of widening the window.
void LoginDialog::LayOut()
{
    const core::LoginLayout layout = core::LayOutLoginDialog(Measure());

    // Geometry is relative to the parent: labels and edits count from the panel's corner, the
    // panel and buttons from the dialog's.
    auto place = [](QWidget* widget, const Bounds& b) { widget->setGeometry(b.left, b.top, b.width, b.height); };
    place(panel_, layout.panel);
    place(databaseCaption_, layout.databaseCaption);
    place(databaseName_, layout.databaseName);
    place(userNameLabel_, layout.userNameLabel);
    place(userName_, layout.userName);
    place(passwordLabel_, layout.passwordLabel);
    place(password_, layout.password);
    place(ok_, layout.ok);
    place(cancel_, layout.cancel);
    // Settles the size before LoginDialogEx calls PlaceCentred, which centres by the window's
    // current width and height.
    setFixedSize(layout.clientWidth, layout.clientHeight);
}

}  // namespace

// userName is both the initial text and a result; password is only a result, so its old value is
// never displayed. On cancel both keep what the caller passed.
bool LoginDialogEx(const String& databaseName, String& userName, String& password, bool userNameReadOnly)
{
    LoginDialog dialog(databaseName, userName, userNameReadOnly);
    // Has to come before the dialog is shown; on X11 this call returns without moving it.
    qt::PlaceCentred(dialog, core::Placement::Dialog);
    const bool accepted =
        qt::RunModal(dialog, qt::ApplicationModalOwner(Application ? Application->MainForm() : nullptr),
                     Disable::AllOtherWindows, core::Placement::Dialog) == QDialog::Accepted;
    if (accepted) {
        userName = qt::FromQString(dialog.UserName());
        password = qt::FromQString(dialog.Password());
    }
    return accepted;
}

}  // namespace shell::backend
