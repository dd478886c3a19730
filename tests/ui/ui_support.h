// In-process UI test support: a fresh application per test, and a watcher that
// records the modal window a click opens and then dismisses it.
#pragma once

#include "shell/shell.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace uitest {

// Each test gets its own application object (so its first form is the main
// form) on the one toolkit instance of the test program.
class ApplicationFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the launch context as the IDE's debugger would.
    static void SetRunFromIde(bool fromIde);

    // Clicks button in each launch state; while the modal window it opens is
    // up, window is activated as a window manager does on a click, and Return
    // must still reach and close the modal window.
    static void ExpectKeyboardStaysWithModal(QPushButton* button, QWidget& window,
                                             std::initializer_list<bool> launchStates);

private:
    std::unique_ptr<shell::TApplication> application_;
};

// Shows the main form centred and waits until it is on screen; null when it never is.
QWidget* ShowMainForm(const shell::Form& form);

// Creates a program's main form as its main.cpp does, into the program's
// global reference, and shows it; the message loop is the test's own.
template <class F, F*& Reference>
class ProgramFixture : public ApplicationFixture {
protected:
    void SetUp() override
    {
        ApplicationFixture::SetUp();
        shell::Application->Initialize();
        shell::Application->MainFormOnTaskBar = true;
        shell::Application->CreateForm(Reference);
        window = ShowMainForm(*Reference);
        ASSERT_NE(window, nullptr);
    }

    QWidget* window = nullptr;
};

// What a modal window looked like while it was up.
struct ModalSeen {
    QString className;
    QString caption;
    QString text;  // a message box's text
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QWidget* owner = nullptr;  // its transient parent's widget
    QStringList disabledWindows;  // object names of top-level windows disabled meanwhile
    QStringList enabledWindows;  // the other visible top-levels left enabled
};

// Runs trigger (which is expected to open a modal window and block in it),
// records the first modal window that appears, then lets act look at or work
// the window and finally dismisses it: act returns false to leave dismissing
// to itself. Returns nothing when no modal window appeared within timeoutMs.
using ModalAction = std::function<bool(QWidget& modal)>;
std::optional<ModalSeen> CaptureModal(const std::function<void()>& trigger, const ModalAction& act = {},
                                      int timeoutMs = 3000);

// Top-level widget of a form and one of its controls by name.
QWidget* Window(const shell::Form& form);
QPushButton* Button(const shell::Form& form, const char* name);

// A real mouse click (press and release) in the middle of the button.
void Click(QPushButton* button);

// The button captions of a message box, mnemonics and icons aside.
QStringList ButtonTexts(const QMessageBox& box);

// Clicks the button and, as soon as the modal window it opens is up, shows
// it to look and then answers it: a message box with its default button, any
// other dialog rejected (look may close it itself). False when none opened.
// For long runs: no polling, so a click costs what the program makes it cost.
bool ClickThroughModal(QPushButton* button, const std::function<void(QWidget& modal)>& look = {});

// Resident memory of this process, in KiB.
long ResidentKiB();

// Clicks the button times times in a row through ClickThroughModal; counts
// the clicks that opened a modal window and takes resident memory after the
// first hundred and at the end.
struct LongRun {
    int opened = 0;
    long residentAfterHundred = -1;
    long residentAtEnd = -1;
};
LongRun ClickRepeatedly(QPushButton* button, int times, const std::function<void(QWidget& modal)>& look = {});

// What resident memory may grow by between the first hundred clicks and the
// end of a long run: a fraction of a kilobyte for each click of 2,000.
constexpr long ResidentGrowthBoundKiB = 1024;

// Clicks the button clicks times in a row: each click must open the same
// message box, with window disabled while it is up; afterwards window is
// usable and resident memory within the bound of that after the first hundred.
void ExpectTheSameBoxEveryClick(QPushButton* button, QWidget& window, int clicks, const QString& caption,
                                const QString& text);

// Whether this build runs under AddressSanitizer, whose quarantine holds on
// to freed memory, so that resident memory says nothing about leaks there.
constexpr bool UnderAddressSanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// Whether this build's tests run under a user-mode emulator (a cross build
// under qemu-user), whose own translated code counts in the process's
// resident memory.
constexpr bool UnderEmulator =
#if defined(UITEST_UNDER_EMULATOR)
    true;
#else
    false;
#endif

// Whether resident memory after a long run tells of leaks at all.
constexpr bool ResidentMemoryTellsLeaks = !UnderAddressSanitizer && !UnderEmulator;

}  // namespace uitest
