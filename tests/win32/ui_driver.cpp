// Drives the installed Windows programs from outside, as a user and as the
// IDE would start them: directly, through run.exe, and under a debugger that
// does not write the launch byte. Clicks with SendInput, reads the windows
// that appear, dismisses them. Also reads the resources of the built files.
// ui_driver.exe BINDIR IDEDIR [MODE...] [GoogleTest options]: each check a
// test, a scenario's checks the tests of one suite, run in order.
#include "ide/core/pe_reader.h"
#include "steps.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using wintest::WaitFor;
// Set by wmain from its first argument before the scenarios are registered. Program() adds the
// backslash, so the folder is given without one at its end.
std::wstring binDir;
// Set by wmain from its second argument; RunExe() looks for run.exe in it.
std::wstring ideDir;

// A scenario's checks, each named as it reads in full ("scenario: what"),
// registered as steps of the scenario's suite under the part after its name.
class Checks {
public:
    // steps_ is built from the member scenario_, not from the parameter, which has been moved from
    // by then. That works because scenario_ is declared before steps_ and members are initialised
    // in the order of declaration: keep the two in that order.
    explicit Checks(std::string scenario) : scenario_(std::move(scenario)), steps_(scenario_) { }

    // The body is kept and run later by RUN_ALL_TESTS, when the function that registered it has
    // returned. It must hold what it uses by value or through a shared_ptr, not by reference to
    // locals.
    void Step(const std::string& name, std::function<void()> body) { steps_.Step(Short(name), std::move(body)); }
    void Needed(const std::string& name, std::function<void()> body) { steps_.Needed(Short(name), std::move(body)); }
    void OpenGroup() { steps_.OpenGroup(); }
    void CloseGroup() { steps_.CloseGroup(); }

private:
    // Drops the scenario's name from the front of a step's name, since the suite carries it
    // already. With the scenario "logingate direct", "logingate direct: main form appears" becomes
    // "main form appears" and "logingate direct click 1: caption" becomes "click 1: caption". A
    // name that does not begin so, or that would be left empty, is kept whole.
    std::string Short(const std::string& name) const
    {
        for (const std::string& prefix : {scenario_ + ": ", scenario_ + " "})
            if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0)
                return name.substr(prefix.size());
        return name;
    }

    // Declared before steps_, which is initialised from it.
    std::string scenario_;
    wintest::Scenario steps_;
};

std::string Utf8(const std::wstring& text)
{
    // WideCharToMultiByte treats a length of 0 as an error, so the empty string is answered here.
    if (text.empty())
        return {};
    // The first call only measures, the second one fills. Because the length is passed explicitly,
    // neither counts a terminating null, and size is exactly the number of bytes of the text.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// Asks the window itself with WM_GETTEXT, because GetWindowText does not fetch the text of a
// control in another process, and these windows belong to the programs under test. The call waits
// until the window's thread answers. At most 1023 characters come back.
std::wstring Text(HWND window)
{
    wchar_t buffer[1024] = {};
    const LRESULT length = SendMessageW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer));
    return std::wstring(buffer, std::size_t(length));
}

std::wstring ClassOf(HWND window)
{
    // Zero-filled, so a window that is already gone gives an empty class name rather than stray
    // characters.
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

DWORD ProcessOf(HWND window)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

// What TopLevelWindows hands to its enumeration callback through the LPARAM: the class wanted and
// the windows found so far. EnumWindows returns only after its last callback, so an object on the
// caller's stack lives long enough.
struct ClassSearch {
    const wchar_t* cls;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectVisibleOfClass(HWND window, LPARAM data)
{
    auto* search = reinterpret_cast<ClassSearch*>(data);
    // ClassOf gives a std::wstring, so this compares characters, not pointers. Hidden windows are
    // passed over: a form or a dialog counts here from the moment it is shown.
    if (IsWindowVisible(window) && ClassOf(window) == search->cls)
        search->found.push_back(window);
    // TRUE keeps the enumeration going, so that every window of the class is collected and not
    // just the first.
    return TRUE;
}

std::vector<HWND> TopLevelWindows(const wchar_t* cls)
{
    ClassSearch search{cls, {}};
    EnumWindows(CollectVisibleOfClass, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Polls until a visible top-level window of the class belongs to the process, and gives null when
// the time runs out. A process of 0 accepts a window of whatever process. When several match in
// one pass, the last one enumerated is taken. A caller that expects no window passes a short time,
// since the full time is spent before null comes back.
HWND FindTopLevel(const wchar_t* cls, DWORD process, int milliseconds = 10000)
{
    HWND found = nullptr;
    WaitFor(
        [&] {
            for (HWND window : TopLevelWindows(cls))
                if (!process || ProcessOf(window) == process)
                    found = window;
            return found != nullptr;
        },
        milliseconds);
    return found;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM data)
{
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    return TRUE;
}

// EnumChildWindows goes down through all levels, so a control inside a panel is found as well as a
// direct child.
std::vector<HWND> Children(HWND parent)
{
    std::vector<HWND> found;
    EnumChildWindows(parent, CollectWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The text must match exactly, with the ampersand of a mnemonic: a button that shows OK with its O
// underlined is found as "&OK". The first match in enumeration order wins, and null means there is
// none.
HWND ChildWithText(HWND parent, const std::wstring& text)
{
    for (HWND child : Children(parent))
        if (Text(child) == text)
            return child;
    return nullptr;
}

// GetFocus knows only the focus of the calling thread's own queue. GetGUIThreadInfo answers for
// the thread that owns the window, here one in another process. If the call fails, the zeroed
// structure makes the result null.
HWND FocusOf(HWND window)
{
    GUITHREADINFO info{};
    // The call is refused unless the structure's size is filled in.
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    return info.hwndFocus;
}

// Sends keyboard events in the order given, each a virtual key and whether it goes up. They go to
// whatever window is in the foreground, so callers bring the right one forward first. One
// SendInput call for the whole list keeps other input from falling between the events, and the
// pause gives the program time to act on them.
void SendKeys(const std::vector<std::pair<WORD, bool>>& keys)
{
    std::vector<INPUT> inputs;
    for (const auto& [vk, up] : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.wScan = WORD(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    }
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    Sleep(150);
}

void PressKey(WORD vk) { SendKeys({{vk, false}, {vk, true}}); }

// Alt goes down first and up last, so the key arrives while Alt is held, as a mnemonic needs. For
// letters the virtual key is the code of the capital letter, so 'O' can be passed as it is.
void PressAlt(WORD vk) { SendKeys({{VK_MENU, false}, {vk, false}, {vk, true}, {VK_MENU, true}}); }

// Typed key by key through the keyboard layout, as a user types.
void Type(const std::wstring& text)
{
    std::vector<INPUT> inputs;
    for (wchar_t c : text) {
        // VkKeyScanW gives the virtual key in the low byte and the shift state in the high byte,
        // whose lowest bit means Shift. On a US layout 'u' needs no Shift, while 'U' is the same
        // key with that bit set. Ctrl and Alt combinations are not produced here.
        const SHORT scan = VkKeyScanW(c);
        const bool shift = (scan >> 8) & 1;
        auto key = [&](WORD vk, bool up) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = vk;
            input.ki.wScan = WORD(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
            input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            inputs.push_back(input);
        };
        if (shift)
            key(VK_SHIFT, false);
        key(WORD(scan & 0xFF), false);
        key(WORD(scan & 0xFF), true);
        if (shift)
            key(VK_SHIFT, true);
        // Each character is sent on its own with a short pause, not the whole text in one burst.
        SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
        inputs.clear();
        Sleep(15);
    }
    Sleep(300);
}

// Clicks as a user does: the pointer comes onto the control from outside its
// window, the button is held until the control shows it pressed, then
// released. Returns what went wrong, or nothing.
std::string Click(HWND control)
{
    RECT r{};
    GetWindowRect(control, &r);
    // The middle of the control on the screen, where the pointer must arrive before the button is
    // pressed.
    const POINT target{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT inputs[4] = {};
    inputs[0].type = INPUT_MOUSE;  // the screen's corner, outside every form
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    inputs[1] = inputs[0];
    // Absolute mouse coordinates run over 65536 steps across the screen, whatever its size. Half
    // the width is added so that the division rounds to the nearest step: on a screen 1920 wide, x
    // = 960 gives (62914560 + 960) / 1920 = 32768. The product is made in 64 bits.
    inputs[1].mi.dx = LONG((target.x * 65536LL + width / 2) / width);
    inputs[1].mi.dy = LONG((target.y * 65536LL + height / 2) / height);
    inputs[2].type = INPUT_MOUSE;
    inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[3].type = INPUT_MOUSE;
    inputs[3].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    // Under Wine a press is lost when the pointer was already inside the
    // window as it appeared (as it is at the centre of the screen, where the
    // forms open) and never entered it. A move can also apply late, or be
    // undone by the X server's older pointer position: press only once the
    // pointer is seen over the control.
    SendInput(1, &inputs[0], sizeof(INPUT));
    Sleep(100);
    POINT at{};
    int moves = 0;
    const bool over = WaitFor(
        [&] {
            // The move is sent on the first poll and again on each tenth one, so that a lost or
            // overridden move is repeated without flooding the queue. The pointer counts as
            // arrived when it is within one pixel of the target and the window under it is the
            // control itself, not another window lying on top.
            if (moves++ % 10 == 0)
                SendInput(1, &inputs[1], sizeof(INPUT));
            GetCursorPos(&at);
            return std::abs(at.x - target.x) <= 1 && std::abs(at.y - target.y) <= 1 && WindowFromPoint(at) == control;
        },
        3000);
    Sleep(50);
    SendInput(1, &inputs[2], sizeof(INPUT));
    // The button's own state tells when the press has been taken in. Releasing before that could
    // let the click go unnoticed.
    const bool pressed = WaitFor([&] { return (SendMessageW(control, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0; }, 2000);
    // The release is sent even when the press was never seen, so that the mouse button is not left
    // held down for the steps that follow.
    SendInput(1, &inputs[3], sizeof(INPUT));
    Sleep(150);
    if (over && pressed)
        return {};
    // Something went wrong: the message says which of the two waits failed, what lies under the
    // pointer and which window is in front, since a covered or inactive form is a likely cause.
    HWND under = WindowFromPoint(at);
    return std::string(over ? "" : "the pointer never got over the control; ") +
           (pressed ? "" : "the control never showed the press; ") + "pointer at " + std::to_string(at.x) + "," +
           std::to_string(at.y) + " over " + Utf8(ClassOf(under)) + " '" + Utf8(Text(under)) + "', foreground '" +
           Utf8(Text(GetForegroundWindow())) + "'";
}

// One started program: the process that owns its windows, and the one started
// (run.exe or a debugging thread of ours, when that is not the program itself).
struct Started {
    // Filled when the program or run.exe is started by Start itself, and left empty under the
    // plain debugger, which keeps the process handles in its own thread. Its handles are closed by
    // the last step that StopSteps adds.
    PROCESS_INFORMATION launched{};
    // The process that owns the forms and boxes. With run.exe it differs from the process in
    // launched, so window searches and the exit code check go by this id.
    DWORD programProcess = 0;
    HWND main = nullptr;
    // Runs PlainDebugger when that way of starting is chosen. A std::thread must be joined before
    // it is destroyed; StopSteps does so once the program has ended.
    std::thread debugger;
    HANDLE output = nullptr;  // launcher's stderr, when captured
    std::string clickTrouble;  // what went wrong with the last click, if anything
};

// For paths and whole arguments with spaces. Quotes inside the text are not escaped; Windows file
// names cannot contain them.
std::wstring Quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

std::wstring Program(const wchar_t* name) { return binDir + L"\\" + name + L".exe"; }

std::wstring RunExe() { return ideDir + L"\\run.exe"; }

// Starts a process and leaves its two handles in process for the caller to close. A show of -1
// leaves the window state to the program; other values are passed on as the starting state. With
// errorWrite, both standard output and standard error go to that handle, which must be
// inheritable, and only then does the child inherit handles. commandLine is taken by value because
// CreateProcessW may write into the buffer it is given.
bool StartProcess(const std::wstring& application, std::wstring commandLine, PROCESS_INFORMATION& process,
                  int show = -1, DWORD flags = 0, HANDLE errorWrite = nullptr)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (show >= 0) {
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = WORD(show);
    }
    if (errorWrite) {
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = errorWrite;
        startup.hStdError = errorWrite;
    }
    return CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, errorWrite != nullptr, flags,
                          nullptr, nullptr, &startup, &process);
}

HWND FindMainForm(DWORD process) { return FindTopLevel(L"TForm1", process); }

// The ways a program is started. In the scenarios only the start through run.exe is expected to
// give the program the IDE's values; a start under a debugger that writes nothing must look the
// same as a direct one.
enum class How { Directly, ThroughRunExe, UnderPlainDebugger };

const char* Name(How how)
{
    switch (how) {
    case How::Directly:
        return "direct";
    case How::ThroughRunExe:
        return "run.exe";
    case How::UnderPlainDebugger:
        return "plain debugger";
    }
    return "";
}

// A debugger that starts the program and serves its events but writes nothing.
void PlainDebugger(std::wstring path, DWORD* programProcess, HANDLE ready)
{
    // Debug events are delivered only to the thread that started the process being debugged, so
    // the start and the event loop must stay together in this one thread.
    PROCESS_INFORMATION process{};
    if (!StartProcess(path, Quoted(path), process, -1, DEBUG_ONLY_THIS_PROCESS)) {
        // Signalled on failure too, so that Start does not wait out its 10 seconds; it sees that
        // the process id is still 0.
        SetEvent(ready);
        return;
    }
    *programProcess = process.dwProcessId;
    // The id is stored before the event is set, so Start may read it once its wait has been
    // satisfied.
    SetEvent(ready);
    for (;;) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, INFINITE))
            break;
        DWORD status = DBG_CONTINUE;
        // The breakpoint that the system raises in a process starting under a debugger is counted
        // as handled. Other exceptions are handed back as not handled, so that the program's own
        // handlers get them just as they would without a debugger.
        if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
            event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
            status = DBG_EXCEPTION_NOT_HANDLED;
        // The file handles that come with the process and DLL events belong to the debugger, which
        // has to close them, or one would leak for each DLL loaded.
        if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile)
            CloseHandle(event.u.CreateProcessInfo.hFile);
        if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile)
            CloseHandle(event.u.LoadDll.hFile);
        // The program stands still from each event until this call. The exit event is continued as
        // well, before the loop is left, so that the process can finish ending.
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT)
            break;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// Start joins this directly to the quoted program path, so a text that is not empty must end with
// a space. It is shared by every start through run.exe; the scenario that sets it clears it again
// right after its own start.
std::wstring launcherOptions;  // put before the program on run.exe's command line

bool Start(Started& s, const wchar_t* name, How how, int show = -1)
{
    const std::wstring path = Program(name);
    // The forms already on the screen, taken before the start: run.exe does not tell us the id of
    // the program it starts, so its form is recognised as one that was not here.
    std::vector<HWND> before = TopLevelWindows(L"TForm1");
    if (how == How::UnderPlainDebugger) {
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // The thread writes straight into s.programProcess, so the Started object must stay where
        // it is while the thread runs; the scenarios hold it in a shared_ptr.
        s.debugger = std::thread(PlainDebugger, path, &s.programProcess, ready);
        WaitForSingleObject(ready, 10000);
        CloseHandle(ready);
        if (!s.programProcess)
            return false;
        s.main = FindMainForm(s.programProcess);
        return s.main != nullptr;
    }
    const bool viaRun = how == How::ThroughRunExe;
    const std::wstring application = viaRun ? RunExe() : path;
    // By way of run.exe the command line is the quoted run.exe, the options if there are some,
    // then the quoted program. Started directly it is the quoted program alone. A false result
    // leaves no process behind.
    if (!StartProcess(application, viaRun ? Quoted(application) + L" " + launcherOptions + Quoted(path) : Quoted(path),
                      s.launched, show))
        return false;
    if (!viaRun) {
        s.programProcess = s.launched.dwProcessId;
        s.main = FindMainForm(s.programProcess);
        return s.main != nullptr;
    }
    // Through run.exe the program is a process of its own: the new main form.
    WaitFor([&] {
        for (HWND window : TopLevelWindows(L"TForm1"))
            if (std::find(before.begin(), before.end(), window) == before.end())
                s.main = window;
        return s.main != nullptr;
    });
    // The id comes from the form itself, because the process in launched is run.exe.
    if (s.main)
        s.programProcess = ProcessOf(s.main);
    return s.main != nullptr;
}

// Started and done with its start-up: the main form shown and the input queue idle.
bool StartSettled(Started& s, const wchar_t* name, How how, int show = -1)
{
    if (!Start(s, name, how, show))
        return false;
    // Opened by its id, since only a direct start leaves the program's own handle in launched.
    // WaitForInputIdle needs the query right as well as SYNCHRONIZE. If the process cannot be
    // opened, the fixed pause below is the only wait.
    if (HANDLE program = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, s.programProcess)) {
        WaitForInputIdle(program, 5000);
        CloseHandle(program);
    }
    Sleep(300);
    return true;
}

// Closes the main form as its close button does; the program must end with 0,
// and run.exe, when it started the program, with the program's code. before
// runs first (a dialog of the program closed).
void StopSteps(Checks& c, std::shared_ptr<Started> s, const std::string& scenario, bool viaRun,
               std::function<void()> before = {})
{
    // Shared by the two steps below, which run long after this function has returned. It stays 1
    // unless the program ends in time and its real code is read.
    auto code = std::make_shared<DWORD>(1);
    // Closes the handles of the started process and joins the debugger thread. A second call does
    // nothing, because the handles are cleared and the thread is no longer joinable. The join
    // returns only when PlainDebugger has seen the program exit, so the program has to be ended or
    // terminated first.
    const auto release = [s] {
        if (s->launched.hProcess) {
            CloseHandle(s->launched.hThread);
            CloseHandle(s->launched.hProcess);
            s->launched = PROCESS_INFORMATION{};
        }
        if (s->debugger.joinable())
            s->debugger.join();
    };
    c.Step(scenario + ": closing the main form ends the program with exit code 0", [=] {
        if (before)
            before();
        // Opened before the form is asked to close: the handle keeps the process object, and with
        // it the exit code, readable after the program has ended.
        HANDLE program =
            OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, s->programProcess);
        // Posted and not sent, so that this step does not hang if the form does not come back from
        // handling the message. SC_CLOSE is the command that the close button gives.
        if (s->main && IsWindow(s->main))
            PostMessageW(s->main, WM_SYSCOMMAND, SC_CLOSE, 0);
        const bool ended = program && WaitForSingleObject(program, 10000) == WAIT_OBJECT_0;
        if (ended)
            GetExitCodeProcess(program, code.get());
        EXPECT_TRUE(ended && *code == 0) << (ended ? "exit code " + std::to_string(*code) : "still running");
        // A program that will not close is ended by force, so that its form does not stay on the
        // screen during the scenarios that follow.
        if (!ended && program)
            TerminateProcess(program, 1);
        if (program)
            CloseHandle(program);
        // Through run.exe the handles are still needed for the next step, which releases them
        // itself.
        if (!viaRun)
            release();
    });
    if (!viaRun)
        return;
    c.Step(scenario + ": run.exe returns the program's exit code", [=] {
        // run.exe must end within 10 seconds of the program and pass on its code. The code is
        // compared with the one the step above stored, so this step has to come after it.
        const bool launcherEnded =
            s->launched.hProcess && WaitForSingleObject(s->launched.hProcess, 10000) == WAIT_OBJECT_0;
        DWORD launcherCode = 1;
        if (s->launched.hProcess)
            GetExitCodeProcess(s->launched.hProcess, &launcherCode);
        EXPECT_TRUE(launcherEnded && launcherCode == *code) << "run.exe gave " << launcherCode;
        if (!launcherEnded && s->launched.hProcess)
            TerminateProcess(s->launched.hProcess, 1);
        release();
    });
}

// The step that starts a program: what every later step of its scenario needs.
void StartStep(Checks& c, std::shared_ptr<Started> s, const std::string& scenario, const wchar_t* name, How how,
               int show = -1)
{
    // Registered as needed in the group open at this moment. Outside a group a failure here fails
    // all later steps of the scenario; inside one, as in ScalingScenarios, only those up to its
    // CloseGroup.
    c.Needed(scenario + ": main form appears", [=] { EXPECT_TRUE(StartSettled(*s, name, how, show)); });
}

// Fails a step whose earlier step, named, left nothing to check.
bool Missed(bool missing, const std::string& step)
{
    // For steps that stand outside the group of the step they depend on, where Scenario's own
    // check of needs no longer covers them. The caller returns at once on true; the failure has
    // been recorded here, so the step does not pass by doing nothing.
    if (missing)
        ADD_FAILURE() << "not reached, the earlier step \"" << step << "\" failed";
    return missing;
}

// What a message box looked like while it was up. FindBox fills it once and later steps compare
// the copies, so most of them do not depend on the box still being there.
struct BoxSeen {
    HWND window = nullptr;
    std::wstring caption;
    std::wstring text;
    bool icon = false;
    HWND owner = nullptr;
    bool ownerEnabled = true;
};

BoxSeen FindBox(DWORD process, int milliseconds = 10000)
{
    BoxSeen box;
    // #32770 is the class Windows gives to dialog windows, message boxes among them.
    box.window = FindTopLevel(L"#32770", process, milliseconds);
    if (!box.window)
        return box;
    // A short pause between the box becoming visible and the reading of its controls and its
    // owner.
    Sleep(200);
    box.caption = Text(box.window);
    box.text = Text(GetDlgItem(box.window, 0xFFFF));
    HWND icon = GetDlgItem(box.window, 0x0440);
    // An icon counts only if the control exists, is visible and really holds an image.
    box.icon = icon && IsWindowVisible(icon) && SendMessageW(icon, STM_GETICON, 0, 0) != 0;
    box.owner = GetWindow(box.window, GW_OWNER);
    // Without an owner this becomes false too; the step that compares the owner is the one that
    // tells the two cases apart.
    box.ownerEnabled = box.owner && IsWindowEnabled(box.owner);
    return box;
}

// Dismisses a box with Enter, as a user at the keyboard would.
bool Dismiss(HWND box)
{
    // Keys sent with SendInput go to the foreground window, so the box must be in front before
    // Enter is pressed. The result is whether the box was destroyed or hidden within 5 seconds.
    SetForegroundWindow(box);
    Sleep(100);
    PressKey(VK_RETURN);
    return WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 5000);
}

// The box action (a click, a key) opens: its checks, in a group of their own
// that a missing box ends.
void ExpectBoxSteps(Checks& c, std::shared_ptr<Started> s, const std::string& scenario, const std::wstring& caption,
                    const std::wstring& text, bool icon, std::function<void()> action, bool disablesOwner = true)
{
    // The steps are only registered here, and run later. The first one fills this shared record
    // and the others read it, so they hold the pointer and not a copy of a record that is still
    // empty.
    auto box = std::make_shared<BoxSeen>();
    c.OpenGroup();
    // Runs the action and then looks for the box in the program's process. If there is none, the
    // remaining steps of the group fail as not reached, but those after CloseGroup, such as
    // closing the program, still run. The text from the last click is added to the failure; it
    // stays empty when a key was used and nothing was clicked.
    c.Needed(scenario + ": a message box appears", [=] {
        action();
        *box = FindBox(s->programProcess);
        EXPECT_NE(box->window, nullptr) << s->clickTrouble;
    });
    c.Step(scenario + ": box caption",
           [=] { EXPECT_TRUE(box->caption == caption) << "got '" << Utf8(box->caption) << "'"; });
    c.Step(scenario + ": box text", [=] { EXPECT_TRUE(box->text == text) << "got '" << Utf8(box->text) << "'"; });
    c.Step(scenario + (icon ? ": box shows an icon" : ": box shows no icon"), [=] { EXPECT_EQ(box->icon, icon); });
    c.Step(scenario + ": box is owned by the main form", [=] { EXPECT_EQ(box->owner, s->main); });
    c.Step(scenario + ": main form disabled while the box is up",
           [=] { EXPECT_EQ(box->ownerEnabled, !disablesOwner); });
    // Comes before the two steps on the main form, which expect the box to be gone.
    c.Step(scenario + ": Enter dismisses the box", [=] { EXPECT_TRUE(Dismiss(box->window)); });
    // Polled, because the form may be enabled a moment after the box has disappeared.
    c.Step(scenario + ": main form enabled again",
           [=] { EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(s->main) != FALSE; }, 3000)); });
    c.Step(scenario + ": main form active again",
           [=] { EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == s->main; }, 3000)); });
    c.CloseGroup();
}

HWND Control(HWND main, const wchar_t* text) { return ChildWithText(main, text); }

// What rootmacro and pathexpand show in place of an expanded path when they were not started
// through run.exe.
const std::wstring DirectRunText = L"EXE を直接実行しても取得できません";

// Brings the form forward, then clicks the button with this caption. Trouble is stored rather than
// reported as a failure here, so that the step looking for the outcome can print it with its own
// message. Each call replaces the text of the one before.
void ClickButton(Started& s, const wchar_t* caption)
{
    SetForegroundWindow(s.main);
    WaitFor([&] { return GetForegroundWindow() == s.main; }, 2000);
    Sleep(200);
    s.clickTrouble = Click(Control(s.main, caption));
}

void ProgramScenarios()
{
    // The same program and the same button three times. Through run.exe the box has to show the
    // Lib folder under the IDE's path; directly and under the plain debugger it has to show
    // DirectRunText.
    for (How how : {How::Directly, How::ThroughRunExe, How::UnderPlainDebugger}) {
        const bool ide = how == How::ThroughRunExe;
        const std::string scenario = std::string("rootmacro ") + Name(how);
        Checks c(scenario);
        auto s = std::make_shared<Started>();
        StartStep(c, s, scenario, L"rootmacro", how);
        // Holds the shared_ptr by value, since the click takes place when the step runs, after
        // this turn of the loop is over.
        const auto click = [s] { ClickButton(*s, L"Button2"); };
        if (ide)
            ExpectBoxSteps(c, s, scenario, L"デバッグ", L"C:\\Program Files\\IDE\\Lib", false, click);
        else
            ExpectBoxSteps(c, s, scenario, L"EXE 実行", DirectRunText, false, click);
        StopSteps(c, s, scenario, ide);
    }

    {
        // Another profile: its values, names matched as Windows matches them.
        wchar_t folder[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, folder);
        const std::wstring profile = std::wstring(folder) + L"idelaunch-profile.env";
        const std::string scenario = "rootmacro run.exe --env-file";
        Checks c(scenario);
        auto s = std::make_shared<Started>();
        c.Needed(scenario + ": main form appears", [=] {
            // The profile sets DELPHI to D:\Sample IDE, and the box further down must show
            // D:\Sample IDE\Lib: the value from the file with \Lib after it, in place of the usual
            // C:\Program Files\IDE.
            const char text[] = "# another IDE\r\nDELPHI=D:\\Sample IDE\r\n";
            HANDLE file = CreateFileW(profile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD written = 0;
            // One byte less than the array, which leaves the terminating null out of the file.
            WriteFile(file, text, sizeof text - 1, &written, nullptr);
            CloseHandle(file);
            // Ends with the space that Start relies on, and is cleared right after the start, so
            // that later starts through run.exe use no profile.
            launcherOptions = L"--env-file " + Quoted(profile) + L" ";
            const bool started = StartSettled(*s, L"rootmacro", How::ThroughRunExe);
            launcherOptions.clear();
            DeleteFileW(profile.c_str());  // read by run.exe by the time the form is up
            EXPECT_TRUE(started);
        });
        ExpectBoxSteps(c, s, scenario, L"デバッグ", L"D:\\Sample IDE\\Lib", false,
                       [s] { ClickButton(*s, L"Button2"); });
        StopSteps(c, s, scenario, true);
    }

    for (How how : {How::Directly, How::ThroughRunExe}) {
        const bool ide = how == How::ThroughRunExe;
        const std::string scenario = std::string("pathexpand ") + Name(how);
        Checks c(scenario);
        auto s = std::make_shared<Started>();
        StartStep(c, s, scenario, L"pathexpand", how);
        // Looks the edit up on each use. The form does not exist yet when the steps are
        // registered, so the handle cannot be fetched here.
        const auto edit = [s] { return FindWindowExW(s->main, nullptr, L"Edit", nullptr); };
        c.Step(scenario + ": the edit is preset on creation",
               [=] { EXPECT_TRUE(edit() && Text(edit()) == L"$(BDSLIB)\\$(Platform)\\debug"); });
        // Built from the preset text: through run.exe, $(BDSLIB) becomes C:\Program Files\IDE\lib
        // and $(Platform) becomes Win32, with \debug left as it is.
        ExpectBoxSteps(c, s, scenario, L"結果", ide ? L"C:\\Program Files\\IDE\\lib\\Win32\\debug" : DirectRunText,
                       false, [s] { ClickButton(*s, L"Button1"); });
        if (ide) {
            // A malformed escape: the error box, and the program goes on.
            ExpectBoxSteps(c, s, scenario + " malformed escape", L"pathexpand",
                           L"URL 表記用エンコード（%XX）文字列のエラー：位置 - 4.", true, [=] {
                               // In "100%" the percent sign is the fourth character and has no hex
                               // digits after it; the expected message names that position, 4.
                               SendMessageW(edit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"100%"));
                               ClickButton(*s, L"Button1");
                           });
            // Shows that the same process still works after its error box. The name is written in
            // lower case here and in mixed case in the preset text, and both must give Win32, so
            // case does not matter.
            ExpectBoxSteps(c, s, scenario + " after the error", L"結果", L"Win32", false, [=] {
                SendMessageW(edit(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"$(platform)"));
                ClickButton(*s, L"Button1");
            });
        }
        StopSteps(c, s, scenario, ide);
    }

    {
        const std::string scenario = "buildnote direct";
        Checks c(scenario);
        auto s = std::make_shared<Started>();
        StartStep(c, s, scenario, L"buildnote", How::Directly);
        // The one program whose result box is expected to show an icon.
        ExpectBoxSteps(c, s, scenario, L"結果", L"デバッグ版です", true, [s] { ClickButton(*s, L"Button1"); });
        StopSteps(c, s, scenario, false);
    }
}

// Return presses the focused button of a main form, as Space does; in the
// edit it presses nothing.
void KeyboardScenarios()
{
    // One program with its button and the box it must open when started directly. Each row is run
    // twice, with Return and with Space.
    struct Row {
        const wchar_t* program;
        const wchar_t* button;
        std::wstring caption;
        std::wstring text;
        bool icon;
        bool edit;  // the form has an edit, where Return presses nothing
    };
    const Row rows[] = {
        {L"rootmacro", L"Button2", L"EXE 実行", DirectRunText, false, false},
        {L"buildnote", L"Button1", L"結果", L"デバッグ版です", true, false},
        {L"pathexpand", L"Button1", L"結果", DirectRunText, false, true},
    };
    for (const Row& row : rows) {
        for (WORD key : {WORD(VK_RETURN), WORD(VK_SPACE)}) {
            const std::string scenario =
                Utf8(row.program) + (key == VK_RETURN ? ": Return" : ": Space") + " on the focused " + Utf8(row.button);
            Checks c(scenario);
            auto s = std::make_shared<Started>();
            StartStep(c, s, scenario, row.program, How::Directly);
            // Keys go to the foreground window, so the form is brought to the front before Tab or
            // Return is sent.
            const auto focusMain = [s] {
                SetForegroundWindow(s->main);
                WaitFor([&] { return GetForegroundWindow() == s->main; }, 2000);
            };
            if (row.edit && key == VK_RETURN)
                c.Step(scenario + ": Return in the edit opens nothing", [=] {
                    focusMain();
                    HWND edit = FindWindowExW(s->main, nullptr, L"Edit", nullptr);
                    ASSERT_NE(edit, nullptr) << "no edit on the form";
                    // Tab is pressed until the edit has the focus, at most four times, so the step
                    // does not depend on which control starts with it and cannot loop for ever.
                    for (int i = 0; i < 4 && FocusOf(s->main) != edit; ++i)
                        PressKey(VK_TAB);
                    PressKey(VK_RETURN);
                    // The absence of a box is what is wanted, so this waits one full second for
                    // one before it passes.
                    EXPECT_EQ(FindBox(s->programProcess, 1000).window, nullptr);
                });
            const wchar_t* buttonText = row.button;
            const bool focused = row.edit && key == VK_RETURN;  // the form is in front already
            c.Step(scenario + ": the button has the focus", [=] {
                if (!focused)
                    focusMain();
                HWND button = Control(s->main, buttonText);
                // Moves on with Tab from wherever the focus is. After the edit step above that is
                // the edit, otherwise the control that had it at the start.
                for (int i = 0; i < 4 && FocusOf(s->main) != button; ++i)
                    PressKey(VK_TAB);
                EXPECT_EQ(FocusOf(s->main), button);
            });
            // The action is the key alone: the step before has put the focus on the button.
            ExpectBoxSteps(c, s, scenario, row.caption, row.text, row.icon, [key] { PressKey(key); });
            StopSteps(c, s, scenario, false);
        }
    }
}

void LoginScenarios()
{
    {
        const std::string scenario = "logingate run.exe";
        Checks c(scenario);
        auto s = std::make_shared<Started>();
        StartStep(c, s, scenario, L"logingate", How::ThroughRunExe);
        // Started through run.exe, the login dialog must not open. The search goes on for 1.5
        // seconds before the step passes, and the next step adds that the form has not been
        // disabled.
        c.Step(scenario + ": a click shows nothing", [=] {
            ClickButton(*s, L"Button1");
            EXPECT_FALSE(FindTopLevel(L"#32770", s->programProcess, 1500));
        });
        c.Step(scenario + ": main form stays enabled", [=] { EXPECT_TRUE(IsWindowEnabled(s->main)); });
        StopSteps(c, s, scenario, true);
    }
    const std::string scenario = "logingate direct";
    Checks c(scenario);
    auto s = std::make_shared<Started>();
    StartStep(c, s, scenario, L"logingate", How::Directly);
    // Each click starts from empty fields; each way of closing just closes.
    const std::pair<const char*, std::function<void()>> closings[] = {
        {"Enter", [] { PressKey(VK_RETURN); }},
        {"Escape", [] { PressKey(VK_ESCAPE); }},
        {"Alt+O", [] { PressAlt('O'); }},
    };
    // The handles of one round's dialog. They are filled in by the two needed steps of the round
    // and read by the others, and each round has its own record because the dialog is a new window
    // each time.
    struct Dialog {
        HWND window = nullptr;
        HWND ok = nullptr, cancel = nullptr, user = nullptr, password = nullptr;
    };
    // A dialog missing, or without its controls, ends the rounds.
    c.OpenGroup();
    // The group stays open across the three rounds: a dialog missing in round 1 also fails rounds
    // 2 and 3 as not reached, while the steps of StopSteps, added after CloseGroup, still run.
    for (int round = 0; round < 3; ++round) {
        const std::string step = scenario + " click " + std::to_string(round + 1);
        auto d = std::make_shared<Dialog>();
        c.Needed(step + ": the login dialog appears", [=] {
            ClickButton(*s, L"Button1");
            d->window = FindTopLevel(L"#32770", s->programProcess);
            ASSERT_NE(d->window, nullptr);
            Sleep(200);
        });
        c.Step(step + ": caption",
               [=] { EXPECT_TRUE(Text(d->window) == L"Database Login") << "got '" << Utf8(Text(d->window)) << "'"; });
        // WS_CAPTION is made of two bits, one of which a plain border sets as well, so the masked
        // value is compared with the whole constant and not just with zero.
        c.Step(step + ": dialog border, not sizeable", [=] {
            const LONG style = GetWindowLongW(d->window, GWL_STYLE);
            EXPECT_TRUE((style & WS_THICKFRAME) == 0 && (style & WS_CAPTION) == WS_CAPTION);
        });
        c.Step(step + ": modal over the main form",
               [=] { EXPECT_TRUE(GetWindow(d->window, GW_OWNER) == s->main && !IsWindowEnabled(s->main)); });
        c.Step(step + ": centred in the work area", [=] {
            RECT work{};
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            RECT r{};
            GetWindowRect(d->window, &r);
            // Half of the space left over on each axis, but not less than the work area's edge. In
            // a work area from 0 to 1024 a dialog 300 wide must be at 362; one wider than the area
            // would get a negative offset and must be at the edge instead.
            const int x = std::max(work.left, work.left + ((work.right - work.left) - (r.right - r.left)) / 2);
            const int y = std::max(work.top, work.top + ((work.bottom - work.top) - (r.bottom - r.top)) / 2);
            EXPECT_TRUE(r.left == x && r.top == y) << "at " << r.left << "," << r.top << ", expected " << x << "," << y;
        });
        c.Step(step + ": database line names the connection test",
               [=] { EXPECT_TRUE(ChildWithText(d->window, L"Database:") && ChildWithText(d->window, L"接続テスト")); });
        // Needed, because the steps after it use these four handles. Each edit is taken as the
        // window that follows its label, which is also where a label's mnemonic leads.
        c.Needed(step + ": labels and buttons present", [=] {
            HWND userLabel = ChildWithText(d->window, L"&User Name:");
            HWND passwordLabel = ChildWithText(d->window, L"&Password:");
            d->ok = ChildWithText(d->window, L"&OK");
            d->cancel = ChildWithText(d->window, L"Cancel");
            ASSERT_TRUE(userLabel && passwordLabel && d->ok && d->cancel);
            d->user = GetWindow(userLabel, GW_HWNDNEXT);
            d->password = GetWindow(passwordLabel, GW_HWNDNEXT);
        });
        c.Step(step + ": each label leads to its edit",
               [=] { EXPECT_TRUE(ClassOf(d->user) == L"Edit" && ClassOf(d->password) == L"Edit"); });
        // Matters most from the second round on: the round before has typed 31 characters into the
        // user name and "secret" into the password, and none of that may come back.
        c.Step(step + ": user name starts empty",
               [=] { EXPECT_TRUE(Text(d->user).empty()) << "got '" << Utf8(Text(d->user)) << "'"; });
        c.Step(step + ": password starts empty",
               [=] { EXPECT_EQ(SendMessageW(d->password, WM_GETTEXTLENGTH, 0, 0), 0); });
        c.Step(step + ": both edits take at most 31 characters", [=] {
            EXPECT_TRUE(SendMessageW(d->user, EM_GETLIMITTEXT, 0, 0) == 31 &&
                        SendMessageW(d->password, EM_GETLIMITTEXT, 0, 0) == 31);
        });
        c.Step(step + ": password echoes '*'", [=] {
            EXPECT_TRUE((GetWindowLongW(d->password, GWL_STYLE) & ES_PASSWORD) &&
                        SendMessageW(d->password, EM_GETPASSWORDCHAR, 0, 0) == L'*');
        });
        c.Step(step + ": OK is the default button, Cancel the cancel button", [=] {
            // DM_GETDEFID returns the id in its low word and a marker in the high word, so only
            // the low word is compared.
            EXPECT_TRUE(LOWORD(SendMessageW(d->window, DM_GETDEFID, 0, 0)) == IDOK && GetDlgCtrlID(d->ok) == IDOK &&
                        GetDlgCtrlID(d->cancel) == IDCANCEL);
        });
        c.Step(step + ": focus in the user name", [=] { EXPECT_EQ(FocusOf(d->window), d->user); });
        // Tab order: OK, Cancel, user name, password, and round again.
        c.Step(step + ": tab order OK, Cancel, user name, password", [=] {
            std::vector<HWND> order;
            // Begins after the password, the last stop, so the first item found shows the wrap
            // back to OK. Three more steps give Cancel, the user name and the password. A null
            // item ends the walk early, and the comparison then fails.
            HWND item = GetNextDlgTabItem(d->window, d->password, FALSE);
            for (int i = 0; i < 4 && item; ++i, item = GetNextDlgTabItem(d->window, item, FALSE))
                order.push_back(item);
            EXPECT_TRUE(order == (std::vector<HWND>{d->ok, d->cancel, d->user, d->password}));
        });
        // Types into whatever has the focus, which the step on the focus expects to be the user
        // name. Of the 40 characters the first 31 must arrive, so the limit is shown to hold for
        // real typing and not just to be reported.
        c.Step(step + ": typing 40 characters stops at 31", [=] {
            SetForegroundWindow(d->window);
            Sleep(300);
            Type(std::wstring(40, L'u'));
            const std::wstring typed = Text(d->user);
            EXPECT_TRUE(typed == std::wstring(31, L'u')) << typed.size() << " characters";
        });
        c.Step(step + ": Alt+P moves to the password", [=] {
            PressAlt('P');
            EXPECT_EQ(FocusOf(d->window), d->password);
        });
        // Types into the password first, where Alt+P has left the focus, then goes back. The text
        // also gives the next round something that must have been cleared.
        c.Step(step + ": Alt+U moves to the user name", [=] {
            Type(L"secret");
            PressAlt('U');
            EXPECT_EQ(FocusOf(d->window), d->user);
        });
        // Copied out of the array, which no longer exists when the step runs.
        const auto close = closings[round].second;
        c.Step(step + ": " + closings[round].first + " closes the dialog", [=] {
            close();
            // Waits until the window has been destroyed; one that is merely hidden does not count
            // here, unlike in Dismiss.
            EXPECT_TRUE(WaitFor([&] { return !IsWindow(d->window); }, 5000));
        });
        c.Step(step + ": main form enabled again",
               [=] { EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(s->main) != FALSE; }, 3000)); });
    }
    c.CloseGroup();
    StopSteps(c, s, scenario, false);
}

// Compares a control's place with the design bounds, in pixels from the top left of the form's
// client area. The rectangle is left, top, right, bottom: {7, 5, 82, 30} is a control of 75 by 25
// at 7, 5. A scrolled form gives moved or negative values, which ScrollSteps makes use of.
void ExpectClientBounds(HWND main, HWND control, RECT expected)
{
    RECT r{};
    GetWindowRect(control, &r);
    // Turns both corners from screen into client coordinates; 2 is the number of points in the
    // rectangle.
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_TRUE(EqualRect(&r, &expected))
        << "at " << r.left << "," << r.top << " size " << (r.right - r.left) << "x" << (r.bottom - r.top);
}

// A started program's main form and the control a form scenario moves.
struct FormSeen {
    HWND button = nullptr;
    // Taken before a step changes the size, so that ScrollSteps can bring the window back to it
    // and the anchoring step can widen it from there.
    RECT outer{};  // the window's design bounds on the screen
};

// Made lower than the button's bottom edge, a form with scroll bars shows the
// vertical one and scrolls the button with it, and Tab scrolls the control it
// reaches into view; one with them hidden shows none. Grown back, no bar is
// left and the button is in its place. The steps need the button found.
void ScrollSteps(Checks& c, std::shared_ptr<Started> s, std::shared_ptr<FormSeen> f, RECT buttonBounds, bool scrolls,
                 bool edit, const std::string& scenario)
{
    // The name of the step that looks for the button. The steps here run after that step's group
    // has been closed, so each asks Missed and reports this name.
    const std::string found = scenario + ": a real BUTTON control";
    c.Step(scenario + (scrolls ? ": made low, the vertical scroll bar shows" : ": made low, no scroll bar shows"), [=] {
        if (Missed(!f->button, found))
            return;
        // The window's height less the client height is the height of the frame, and 12 is added
        // to that. With a client height of 105 in a window of 144, the frame takes 39 and the
        // window is made 51 high.
        RECT client{};
        GetClientRect(s->main, &client);
        // A client area 12 pixels high, the form's width kept.
        SetWindowPos(s->main, nullptr, 0, 0, f->outer.right - f->outer.left,
                     (f->outer.bottom - f->outer.top) - client.bottom + 12, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        const LONG style = GetWindowLongW(s->main, GWL_STYLE);
        EXPECT_TRUE(bool(style & WS_VSCROLL) == scrolls && !(style & WS_HSCROLL));
    });
    c.Step(scenario + (scrolls ? ": one line down moves the button up a line" : ": the button stays"), [=] {
        if (Missed(!f->button, found))
            return;
        // One line down: 8 pixels at the 96 PPI here. (Wine answers a scroll
        // position query only inside the window's own process.)
        SendMessageW(s->main, WM_VSCROLL, SB_LINEDOWN, 0);
        RECT moved = buttonBounds;
        // With a button at {7, 5, 82, 30} the bounds after one line are {7, -3, 82, 22}. A form
        // without scroll bars gets the same message and must leave the button where it was.
        if (scrolls)
            OffsetRect(&moved, 0, -8);
        ExpectClientBounds(s->main, f->button, moved);
    });
    if (edit && scrolls) {
        // Both controls are taller than the view: Tab scrolls each to its top.
        const auto top = [s](HWND control) {
            RECT r{};
            GetWindowRect(control, &r);
            MapWindowPoints(nullptr, s->main, reinterpret_cast<POINT*>(&r), 2);
            return r.top;
        };
        // The edit is 21 pixels high and the button 25, both more than the 12 visible, so a top of
        // exactly 0 is expected for each. The focus begins on the button: the first Tab goes to
        // the edit and the second returns to the button, which is where the later Tab steps start.
        c.Step(scenario + ": Tab scrolls the edit into view", [=] {
            if (Missed(!f->button, found))
                return;
            HWND editControl = FindWindowExW(s->main, nullptr, L"Edit", nullptr);
            ASSERT_NE(editControl, nullptr) << "no edit on the form";
            SetForegroundWindow(s->main);
            PressKey(VK_TAB);
            EXPECT_TRUE(FocusOf(s->main) == editControl && top(editControl) == 0) << top(editControl);
        });
        c.Step(scenario + ": Tab scrolls the button into view", [=] {
            if (Missed(!f->button, found))
                return;
            PressKey(VK_TAB);
            EXPECT_TRUE(FocusOf(s->main) == f->button && top(f->button) == 0) << top(f->button);
        });
    }
    c.Step(scenario + ": grown back, no scroll bar", [=] {
        if (Missed(!f->button, found))
            return;
        // Goes back to the recorded outer size, which makes the client area as large as designed
        // again. The next step then shows that the scrolled distance has been taken back as well.
        SetWindowPos(s->main, nullptr, 0, 0, f->outer.right - f->outer.left, f->outer.bottom - f->outer.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        EXPECT_FALSE(GetWindowLongW(s->main, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL));
    });
    c.Step(scenario + ": grown back, the button is in its place", [=] {
        if (Missed(!f->button, found))
            return;
        ExpectClientBounds(s->main, f->button, buttonBounds);
    });
}

void FormScenarios()
{
    // One program's design size, its button and whether it shows scroll bars when it is too small.
    // Bounds are in client pixels.
    struct Row {
        const wchar_t* program;
        int clientWidth;
        int clientHeight;
        const wchar_t* button;
        RECT buttonBounds;
        bool scrolls;
    };
    // Wine's screen is 96 pixels per inch, the design resolution: scaled and
    // unscaled forms alike keep their design sizes.
    const Row rows[] = {
        {L"rootmacro", 284, 105, L"Button2", {7, 5, 82, 30}, true},
        {L"pathexpand", 334, 105, L"Button1", {10, 35, 85, 60}, true},
        {L"logingate", 284, 70, L"Button1", {8, 5, 83, 30}, false},
        {L"buildnote", 284, 70, L"Button1", {10, 6, 85, 31}, false},
    };
    for (const Row& row : rows) {
        const std::string scenario = "form " + Utf8(row.program);
        // Compared as a string, since == on the two pointers would compare addresses. Only this
        // program has an edit to check.
        const bool pathexpand = std::wstring(row.program) == L"pathexpand";
        Checks c(scenario);
        auto s = std::make_shared<Started>();
        auto f = std::make_shared<FormSeen>();
        StartStep(c, s, scenario, row.program, How::Directly);
        c.Step(scenario + ": caption Form1", [=] { EXPECT_TRUE(Text(s->main) == L"Form1"); });
        // The steps copy everything they use. row is a reference, but capturing it by value copies
        // the whole Row, so the step can still read it when the table is gone.
        c.Step(scenario + ": client size", [=] {
            RECT client{};
            GetClientRect(s->main, &client);
            EXPECT_TRUE(client.right == row.clientWidth && client.bottom == row.clientHeight)
                << client.right << "x" << client.bottom;
        });
        c.Step(scenario + ": system menu and close button only, sizeable", [=] {
            const LONG style = GetWindowLongW(s->main, GWL_STYLE);
            EXPECT_TRUE((style & WS_SYSMENU) && (style & WS_THICKFRAME) && !(style & WS_MINIMIZEBOX) &&
                        !(style & WS_MAXIMIZEBOX));
        });
        c.Step(scenario + ": the main form owns its taskbar button", [=] {
            const LONG exStyle = GetWindowLongW(s->main, GWL_EXSTYLE);
            EXPECT_TRUE((exStyle & WS_EX_APPWINDOW) && GetWindow(s->main, GW_OWNER) == nullptr);
        });
        c.Step(scenario + ": centred on the primary screen", [=] {
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
            // The whole monitor, not the work area without the taskbar, which is what the login
            // dialog is centred in.
            const RECT screen = monitor.rcMonitor;
            RECT outer{};
            GetWindowRect(s->main, &outer);
            const int x = std::max(0L, screen.left + ((screen.right - screen.left) - (outer.right - outer.left)) / 2);
            const int y = std::max(0L, screen.top + ((screen.bottom - screen.top) - (outer.bottom - outer.top)) / 2);
            EXPECT_TRUE(outer.left == x && outer.top == y)
                << "at " << outer.left << "," << outer.top << ", expected " << x << "," << y;
        });
        const wchar_t* buttonText = row.button;
        c.OpenGroup();
        // Also records the design bounds of the window, before ScrollSteps resizes it. The group
        // is closed after the geometry step, so the steps from there on run even without a button.
        c.Needed(scenario + ": a real BUTTON control", [=] {
            GetWindowRect(s->main, &f->outer);
            f->button = Control(s->main, buttonText);
            EXPECT_TRUE(f->button && ClassOf(f->button) == L"Button");
        });
        c.Step(scenario + ": button geometry", [=] { ExpectClientBounds(s->main, f->button, row.buttonBounds); });
        c.CloseGroup();
        c.Step(scenario + ": focus on the first control in tab order",
               [=] { EXPECT_EQ(FocusOf(s->main), Control(s->main, buttonText)); });
        ScrollSteps(c, s, f, row.buttonBounds, row.scrolls, pathexpand, scenario);

        if (pathexpand) {
            const auto edit = [s] { return FindWindowExW(s->main, nullptr, L"Edit", nullptr); };
            c.Step(scenario + ": edit geometry", [=] { ExpectClientBounds(s->main, edit(), RECT{10, 8, 322, 29}); });
            c.Step(scenario + ": Tab moves from Button1 to Edit1", [=] {
                SetForegroundWindow(s->main);
                PressKey(VK_TAB);
                EXPECT_EQ(FocusOf(s->main), edit());
            });
            c.Step(scenario + ": Tab wraps back to Button1", [=] {
                PressKey(VK_TAB);
                EXPECT_EQ(FocusOf(s->main), Control(s->main, buttonText));
            });
            // Anchored left, top and right: the edit widens with the form; the button stays.
            c.Step(scenario + ": edit follows the right edge", [=] {
                // The form is made 100 pixels wider and the edit's right edge has to go from 322
                // to 422. It keeps its distance of 12 from the client's right edge, which moves
                // from 334 to 434.
                const RECT& outer = f->outer;
                SetWindowPos(s->main, nullptr, 0, 0, (outer.right - outer.left) + 100, outer.bottom - outer.top,
                             SWP_NOMOVE | SWP_NOZORDER);
                Sleep(200);
                ExpectClientBounds(s->main, edit(), RECT{10, 8, 422, 29});
            });
            c.Step(scenario + ": button keeps its place",
                   [=] { ExpectClientBounds(s->main, Control(s->main, buttonText), row.buttonBounds); });
        }
        StopSteps(c, s, scenario, false);
    }

    // Starts one program with a window state asked for by its parent, which StartProcess passes in
    // the start-up information, and checks that the main form obeys it.
    for (const auto& [show, name] :
         {std::pair{SW_SHOWMAXIMIZED, "maximized"}, std::pair{SW_SHOWMINNOACTIVE, "minimized"}}) {
        const std::string scenario = std::string("buildnote started ") + name;
        Checks c(scenario);
        auto s = std::make_shared<Started>();
        StartStep(c, s, scenario, L"buildnote", How::Directly, show);
        // A plain copy for the lambda below: before C++20 a structured binding cannot be captured.
        const int state = show;
        c.Step(scenario + ": shown in the requested state", [=] {
            EXPECT_TRUE(
                WaitFor([&] { return state == SW_SHOWMAXIMIZED ? IsZoomed(s->main) : IsIconic(s->main); }, 3000));
        });
        if (show == SW_SHOWMINNOACTIVE)
            c.Step(scenario + ": without taking the activation", [=] { EXPECT_NE(GetForegroundWindow(), s->main); });
        StopSteps(c, s, scenario, false);
    }
}

// At 120 pixels per inch a form with Scaled set grows by 5/4, one without keeps
// its 96-PPI pixel sizes.
void ScalingScenarios()
{
    // What each program must measure at 120 pixels per inch. The scaled forms round position and
    // size separately: rootmacro's button at 7, 5 of 75 by 25 becomes 8.75, 6.25 and 93.75 by
    // 31.25, rounded to 9, 6 and 94 by 31, hence {9, 6, 103, 37}. The last two rows repeat the
    // design sizes.
    struct Row {
        const wchar_t* program;
        int clientWidth;
        int clientHeight;
        const wchar_t* button;
        RECT buttonBounds;
    };
    const Row rows[] = {
        {L"rootmacro", 355, 131, L"Button2", {9, 6, 103, 37}},
        {L"pathexpand", 418, 131, L"Button1", {13, 44, 107, 75}},
        {L"logingate", 284, 70, L"Button1", {8, 5, 83, 30}},
        {L"buildnote", 284, 70, L"Button1", {10, 6, 85, 31}},
    };
    Checks c("scaling");
    // Registered before a group is opened, so a screen of another resolution fails everything
    // below with this step's name, and not with a row of wrong sizes.
    c.Needed("scaling: the screen has 120 pixels per inch", [] {
        HDC screen = GetDC(nullptr);
        const int ppi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        EXPECT_EQ(ppi, 120);
    });
    for (const Row& row : rows) {
        const std::string scenario = "scaling " + Utf8(row.program);
        auto s = std::make_shared<Started>();
        // A program that does not start leaves the others to run.
        c.OpenGroup();
        // Inside the group, so that a failed start ends only this program's steps, its closing
        // included.
        StartStep(c, s, scenario, row.program, How::Directly);
        c.Step(scenario + ": client size", [=] {
            RECT client{};
            GetClientRect(s->main, &client);
            EXPECT_TRUE(client.right == row.clientWidth && client.bottom == row.clientHeight)
                << client.right << "x" << client.bottom;
        });
        c.Step(scenario + ": button geometry", [=] {
            HWND button = Control(s->main, row.button);
            ASSERT_NE(button, nullptr) << "no button";
            ExpectClientBounds(s->main, button, row.buttonBounds);
        });
        StopSteps(c, s, scenario, false);
        c.CloseGroup();
    }
}

// The login dialog on a screen of ppi pixels an inch: its buttons grow with
// the screen as its labels do, and every caption fits its control.
void LoginScalingScenarios(int ppi)
{
    // One suite for each resolution, with the resolution in its name. The number comes from the
    // command line, and the first step makes sure that the screen really has it.
    const std::string scenario = "login dialog at " + std::to_string(ppi) + " PPI";
    Checks c(scenario);
    c.Needed(scenario + ": the screen's resolution", [=] {
        HDC screen = GetDC(nullptr);
        const int screenPpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        EXPECT_EQ(screenPpi, ppi);
    });
    auto s = std::make_shared<Started>();
    StartStep(c, s, scenario, L"logingate", How::Directly);
    // Filled in by the step that opens the dialog and read by the later ones, among them the
    // closing step that runs after the group.
    auto dialog = std::make_shared<HWND>(nullptr);
    c.OpenGroup();
    c.Needed(scenario + ": the login dialog appears", [=] {
        ClickButton(*s, L"Button1");
        *dialog = FindTopLevel(L"#32770", s->programProcess);
        ASSERT_NE(*dialog, nullptr);
        Sleep(200);
    });
    for (const wchar_t* caption : {L"&OK", L"Cancel"})
        c.Step(scenario + ": " + Utf8(caption) + " is at least 75 x 25 at 96 PPI, scaled", [=] {
            HWND button = ChildWithText(*dialog, caption);
            ASSERT_NE(button, nullptr) << "no such button";
            RECT r{};
            GetClientRect(button, &r);
            // MulDiv rounds to the nearest whole number: at 120 PPI the least size is 94 by 31,
            // from 93.75 and 31.25.
            EXPECT_TRUE(r.right >= MulDiv(75, ppi, 96) && r.bottom >= MulDiv(25, ppi, 96))
                << r.right << "x" << r.bottom;
        });
    // Each caption in the dialog's font (its template's, made here as the
    // dialog manager makes it: a font is no other process's to select),
    // with the margins Windows draws a button's text within.
    for (const wchar_t* text : {L"&OK", L"Cancel", L"Database:", L"接続テスト", L"&User Name:", L"&Password:"})
        c.Step(scenario + ": \"" + Utf8(text) + "\" fits", [=] {
            HWND control = ChildWithText(*dialog, text);
            ASSERT_NE(control, nullptr) << "no control shows it";
            // The control must still exist for this text; only the measuring is left out.
            if (ChildWithText(*dialog, L"接続テスト") == control)
                return;  // cut at the panel's edge by design
            // A negative height asks for the size of the characters, without the leading above
            // them. Eight points are 8 * ppi / 72 pixels: 11 at 96 PPI and 13 at 120.
            HFONT dialogFont = CreateFontW(-MulDiv(8, ppi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                           DEFAULT_PITCH | FF_DONTCARE, L"MS Shell Dlg");
            HDC dc = GetDC(control);
            HGDIOBJ old = SelectObject(dc, dialogFont);
            RECT need{0, 0, 0, 0};
            // DT_CALCRECT draws nothing and only enlarges the rectangle to the size of the text.
            // The ampersand is read as a mnemonic mark, as it is when the control is drawn, so it
            // adds no width.
            DrawTextW(dc, text, -1, &need, DT_CALCRECT | DT_SINGLELINE);
            // The old font has to be selected again first, because a font still selected into a
            // device context must not be deleted.
            SelectObject(dc, old);
            ReleaseDC(control, dc);
            DeleteObject(dialogFont);
            RECT have{};
            GetClientRect(control, &have);
            // Two edges on each side of a button, four in all: 8 pixels where an edge is 2 wide.
            // Labels get no margin.
            const int margin = ClassOf(control) == L"Button" ? 2 * 2 * GetSystemMetrics(SM_CXEDGE) : 0;
            EXPECT_TRUE(need.right + margin <= have.right && need.bottom <= have.bottom)
                << "needs " << (need.right + margin) << "x" << need.bottom << ", has " << have.right << "x"
                << have.bottom;
        });
    c.CloseGroup();
    // Runs before the main form is asked to close: the dialog is modal, and if it is still up the
    // form behind it is disabled. When the dialog never appeared there is nothing to do.
    StopSteps(c, s, scenario, false, [dialog] {
        if (*dialog && IsWindow(*dialog)) {
            SetForegroundWindow(*dialog);
            PressKey(VK_ESCAPE);
            WaitFor([&] { return !IsWindow(*dialog) || !IsWindowVisible(*dialog); }, 5000);
        }
    });
}

// The exit code of a process started (0xFFFF if it was not), waited for up to 10 s.
DWORD ExitCodeOf(PROCESS_INFORMATION& process, bool started)
{
    DWORD code = 0xFFFF;
    if (started) {
        // If the 10 seconds run out, the code read next is STILL_ACTIVE (259), which does not
        // match the codes the callers expect. Both handles are closed here, so the caller must not
        // use process afterwards.
        WaitForSingleObject(process.hProcess, 10000);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    return code;
}

// Runs run.exe with these arguments and gives its exit code with all that was written to its
// standard output and standard error, the two mixed in one stream.
std::pair<DWORD, std::string> RunLauncher(const std::wstring& arguments)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    CreatePipe(&read, &write, &inherit, 0);
    // CreatePipe made both ends inheritable. Only the write end is meant for the child, so the
    // read end is taken out of inheritance.
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    PROCESS_INFORMATION process{};
    const bool started = StartProcess(RunExe(), Quoted(RunExe()) + L" " + arguments, process, -1, 0, write);
    // Our own copy of the write end must go before the reading begins: ReadFile reports the end of
    // the pipe only when the last writer has closed it, and would otherwise wait for ever.
    CloseHandle(write);
    std::string output;
    char buffer[512];
    DWORD got = 0;
    // Read to the end before the exit code is waited for. In the other order a child with more
    // output than the pipe holds would block on writing while we waited for it.
    while (started && ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0)
        output.append(buffer, got);
    CloseHandle(read);
    return {ExitCodeOf(process, started), output};
}

const char LauncherCases[] =
#include "launcher_cases.inc"
    ;

// The table's escapes: \n \r \t \\ and \xNN.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An ordinary character, or a backslash at the very end with nothing after it, is kept as
        // it is.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == 'x') {
            // Takes the two hex digits after the x and steps over them: a\x41b gives aAb.
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            // A character with no special meaning stands for itself, which is how a doubled
            // backslash becomes a single one.
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
        }
    }
    return out;
}

std::string Trimmed(const std::string& text)
{
    // Only spaces at the two ends go; those inside stay, and a field of nothing but spaces becomes
    // empty.
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Replaces a file that is already there. True only if the file could be opened and all the bytes
// were written.
bool WriteBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    const bool ok = file != INVALID_HANDLE_VALUE &&
                    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return ok;
}

// A file that cannot be opened gives an empty result, the same as an empty file.
std::vector<unsigned char> ReadBytes(const std::wstring& path)
{
    std::vector<unsigned char> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    CloseHandle(file);
    return bytes;
}

// The cases idelaunch-run is held to as well (tests/launcher_cases.txt): a
// step a line of the table, the files they name made by the first.
void LauncherTable(Checks& c, const std::wstring& self)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring work = std::wstring(temp) + L"idelaunch-cases";
    const std::wstring folder = work + L"\\a folder";
    const std::wstring texts = work + L"\\not-a-program.exe";
    const std::wstring large = work + L"\\large.env";
    // Each step calls make, and only the first one to run creates the files. So a single line of
    // the table can be run by itself with a filter.
    auto made = std::make_shared<bool>(false);
    const auto make = [=] {
        if (*made)
            return;
        *made = true;
        CreateDirectoryW(work.c_str(), nullptr);
        CreateDirectoryW(folder.c_str(), nullptr);
        WriteBytes(texts, std::string(4, 'x') + " just some text\n");
        // One byte more than 1 MiB: 4 for "BDS=", 1048572 for the value and 1 for the line end
        // make 1048577.
        WriteBytes(large, "BDS=" + std::string((1 << 20) - 4, 'x') + "\n");
    };
    // The folder this driver lies in, where the probe programs are expected beside it.
    const std::wstring tests = self.substr(0, self.find_last_of(L'\\'));
    // The words the table uses in its program column and the path each stands for. A word not
    // listed here becomes a failing step below.
    const std::map<std::string, std::wstring> programs = {{"probe", tests + L"\\launch_probe.exe"},
                                                          {"missing", binDir + L"\\no-such-program.exe"},
                                                          {"unknown", L"idelaunch-no-such-program"},
                                                          {"directory", folder},
                                                          {"no-level", self},
                                                          {"not-a-program", texts}};
    std::size_t start = 0;
    const std::string table = LauncherCases;
    while (start < table.size()) {
        std::size_t end = table.find('\n', start);
        // The last line need not end with a line break.
        if (end == std::string::npos)
            end = table.size();
        const std::string line = table.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        // Splits the line at each bar and trims the parts. Whatever follows the last bar is a
        // field too, even if empty, so five bars give the six fields.
        for (std::size_t from = 0;;) {
            const std::size_t bar = line.find('|', from);
            fields.push_back(Trimmed(line.substr(from, bar == std::string::npos ? std::string::npos : bar - from)));
            if (bar == std::string::npos)
                break;
            from = bar + 1;
        }
        if (fields.size() != 6) {
            // A malformed line is registered as a test that fails and shows the line, so that a
            // slip in the table cannot quietly drop a case.
            c.Step("launcher table: a line of six fields", [line] { ADD_FAILURE() << line; });
            continue;
        }
        const std::string& label = fields[0];
        const auto program = programs.find(fields[1]);
        if (program == programs.end()) {
            const std::string name = fields[1];
            c.Step("launcher table: " + label + ": a known program", [name] { ADD_FAILURE() << name; });
            continue;
        }
        const std::wstring programPath = program->second;
        c.Step("run.exe table: " + label, [=] {
            make();
            // The columns in order: label, program, profile, expected status, text the message
            // must contain, and the lines the program must print. The lambda holds its own copy of
            // the fields.
            const std::string& profile = fields[2];
            const int status = std::stoi(fields[3]);
            const std::string text = Unescape(fields[4]);
            std::wstring profilePath = work + L"\\table.env";
            // A word beginning with @ picks one of the special paths: too large, absent, or a
            // folder. Other text is the content of the profile itself, with its escapes resolved,
            // written anew for each case.
            if (profile == "@large")
                profilePath = large;
            else if (profile == "@missing")
                profilePath = work + L"\\missing.env";
            else if (profile == "@directory")
                profilePath = folder;
            else
                WriteBytes(profilePath, Unescape(profile));
            const auto [code, output] =
                RunLauncher(L"--env-file " + Quoted(profilePath) + L" " + Quoted(programPath) + L" 0");
            // With status 2 the message has to name the profile, with another failure the program.
            const std::string named = Utf8(status == 2 ? profilePath : programPath);
            std::string problem;
            if (int(code) != status)
                problem = "status " + std::to_string(code) + ", expected " + std::to_string(status);
            else if (status && (output.find(text) == std::string::npos || output.find(named) == std::string::npos))
                problem = "the message does not name " + named + " and say " + text;
            else if (status && output.find("IsRunFromIde") != std::string::npos)
                problem = "the program was started";
            // Looks only at cases that should succeed, one pair at a time between semicolons, and
            // stops at the first pair missing. Each must be followed by a line end, so that A=1 is
            // not found in a line A=10.
            for (std::size_t from = 0; status == 0 && problem.empty() && from < fields[5].size();) {
                std::size_t semicolon = fields[5].find(';', from);
                if (semicolon == std::string::npos)
                    semicolon = fields[5].size();
                const std::string pair = fields[5].substr(from, semicolon - from);
                from = semicolon + 1;
                if (output.find(pair + "\r\n") == std::string::npos && output.find(pair + "\n") == std::string::npos)
                    problem = "the program did not see " + pair;
            }
            EXPECT_TRUE(problem.empty()) << problem << "; output: " << output.substr(0, 400);
        });
    }
}

void LauncherScenarios(const std::wstring& self)
{
    Checks c("launcher");
    LauncherTable(c, self);
    // Without arguments the exit code is 2, as for a profile that cannot be read.
    c.Step("run.exe: no program gives the usage", [] {
        const auto [code, output] = RunLauncher(L"");
        EXPECT_TRUE(code == 2 && output.find("usage") != std::string::npos) << "code " << code;
    });
    c.Step("run.exe: a Linux program named .exe gets a plain message", [] {
        // A Linux program named .exe, which Wine would start outside any
        // debugger: refused before the start, never waited for.
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        const std::wstring elf = std::wstring(temp) + L"idelaunch-cases\\linux-program.exe";
        // Made here as well as by the table's steps, so this step can be run alone. It does no
        // harm if the folder exists.
        CreateDirectoryW((std::wstring(temp) + L"idelaunch-cases").c_str(), nullptr);
        // Under Wine, drive Z: is the root of the Unix file system, so this copies a real Linux
        // program.
        CopyFileW(L"Z:\\bin\\true", elf.c_str(), FALSE);
        const auto [code, output] = RunLauncher(Quoted(elf));
        EXPECT_TRUE(code == 126 &&
                    output.find("not an executable for this system (not a PE file)") != std::string::npos)
            << "code " << code << ": " << output;
    });
    // The export reader on the 64-bit probe and on a 32-bit program.
    const std::wstring tests = self.substr(0, self.find_last_of(L'\\'));
    for (const wchar_t* name : {L"launch_probe.exe", L"level_probe32.exe"})
        c.Step("PE export reader finds the byte in " + Utf8(name), [=] {
            // The file is handed over as raw bytes, as it lies on the disk and not as a loaded
            // image. The export must be found with an address that is not 0.
            const std::vector<unsigned char> bytes = ReadBytes(tests + L"\\" + name);
            const pe::Lookup lookup = pe::FindExport(bytes.data(), bytes.size(), "debugger_notification_level");
            EXPECT_TRUE(lookup.result == pe::Result::Found && lookup.rva != 0) << "size " << bytes.size();
        });
}

// The system's own words for an error, as a message ends a sentence with them.
std::wstring SystemText(DWORD error)
{
    // FormatMessageW allocates the buffer itself and stores its address here, which is why a
    // pointer to the pointer is passed. It is given back with LocalFree once copied.
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring out = text ? text : L"";
    LocalFree(text);
    // The line end goes first, then one full stop, Western or Japanese: "Not found." with a line
    // break becomes "Not found", ready to stand in parentheses.
    while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r'))
        out.pop_back();
    if (!out.empty() && (out.back() == L'.' || out.back() == L'\u3002'))
        out.pop_back();
    return out;
}

// What a console shows, a line a row (its rows made wide enough for any line).
std::wstring ConsoleText(HANDLE console)
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(console, &info);
    std::wstring shown;
    // The row with the cursor counts only if something has been written in it: a cursor at the
    // start of row 1 gives one row, one further along in row 1 gives two.
    const SHORT rows = SHORT(info.dwCursorPosition.Y + (info.dwCursorPosition.X > 0));
    for (SHORT row = 0; row < rows; ++row) {
        std::wstring cells(std::size_t(info.dwSize.X), L' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterW(console, cells.data(), DWORD(cells.size()), COORD{0, row}, &got);
        cells.resize(got);
        // Cuts the blanks that fill up the row. For an empty row find_last_not_of gives npos, and
        // npos + 1 is 0, so just the line break is added.
        shown += cells.substr(0, cells.find_last_not_of(L' ') + 1) + L"\n";
    }
    return shown;
}

// run.exe's messages hold the system's text and a file name in any script:
// each line whole in one encoding, to a console and to a file, whatever the
// code page (run once with ANSI code page 932, once with 1252).
void MessageScenarios()
{
    // Part of the step names, so that the runs with different code pages can be told apart in the
    // results.
    const std::string page = " (code page " + std::to_string(GetACP()) + ")";
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring work = std::wstring(temp) + L"idelaunch-messages";
    const std::wstring missing = work + L"\\\u8a2d\u5b9a \u00e9t\u00e9.env";  // 設定 été.env
    const std::wstring arguments = L"--env-file " + Quoted(missing) + L" " + Quoted(Program(L"rootmacro"));
    // The exact line to be written, down to the single line break at its end. It is built with the
    // system's own text for the error, so it holds in whatever language Windows speaks.
    const std::wstring expected =
        L"run.exe: " + missing + L": cannot read: error 2 (" + SystemText(ERROR_FILE_NOT_FOUND) + L")\n";
    Checks c("messages");

    c.Step("run.exe's message to a file: the whole line in UTF-8" + page, [=] {
        // The folder must exist while the profile in it must not; without the folder the error
        // would be 3, path not found, and not 2. The console steps after this one use the same
        // folder.
        CreateDirectoryW(work.c_str(), nullptr);
        const std::wstring log = work + L"\\stderr.txt";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE file = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        PROCESS_INFORMATION process{};
        const bool started = StartProcess(RunExe(), Quoted(RunExe()) + L" " + arguments, process, -1, 0, file);
        // Closed before the log is read: ReadBytes shares the file for reading only, and would be
        // refused while a handle open for writing remained.
        CloseHandle(file);
        const DWORD code = ExitCodeOf(process, started);
        const std::vector<unsigned char> bytes = ReadBytes(log);
        const std::string written(bytes.begin(), bytes.end());
        EXPECT_TRUE(code == 2 && written == Utf8(expected))
            << "status " << code << ", wrote " << written << ", expected " << Utf8(expected);
    });

    // The console's own code page first (the OEM one), then the ANSI one set on it.
    for (const UINT output : {0u, GetACP()}) {
        // If the ANSI and the OEM code page are the same, the second turn would repeat the first.
        // The 0 of the first turn stands for leaving the console's page as it is, and is no code
        // page number.
        if (output == GetOEMCP())
            continue;
        const std::string where = " (console code page " + std::to_string(output ? output : GetOEMCP()) + ", ANSI " +
                                  std::to_string(GetACP()) + ")";
        c.Step("run.exe's message in a console: shown as written" + where, [=] {
            // A process can have only one console, so an inherited one is given up before a new
            // one is made for this step.
            FreeConsole();
            ASSERT_TRUE(AllocConsole()) << "no console of its own: error " << GetLastError();
            if (output)
                SetConsoleOutputCP(output);
            SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
            // CONOUT$ opens the console's screen buffer itself, even if the driver's own standard
            // output is redirected. The handle is inheritable, so run.exe can write to it.
            HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherit, OPEN_EXISTING, 0, nullptr);
            // 512 columns keep the message from wrapping, so that ConsoleText gets it back as one
            // row.
            SetConsoleScreenBufferSize(console, COORD{512, 50});
            PROCESS_INFORMATION process{};
            const UINT shownPage = GetConsoleOutputCP();
            const DWORD code = ExitCodeOf(
                process, StartProcess(RunExe(), Quoted(RunExe()) + L" " + arguments, process, -1, 0, console));
            // Read before the handle is closed and the console given up, as its content goes with
            // it.
            const std::wstring shown = ConsoleText(console);
            CloseHandle(console);
            FreeConsole();
            EXPECT_TRUE(code == 2 && shown == expected) << "console code page " << shownPage << ", status " << code
                                                        << ", shows " << Utf8(shown) << ", expected " << Utf8(expected);
        });
    }
}

// The resources and tables of each built file, read without running it.
void FileScenarios()
{
    for (const wchar_t* name : {L"rootmacro", L"pathexpand", L"logingate", L"buildnote"}) {
        const std::string scenario = "file " + Utf8(name) + ".exe";
        const std::wstring path = Program(name);
        Checks c(scenario);
        auto image = std::make_shared<HMODULE>(nullptr);
        // Maps the file with its sections in place, but runs none of its code and loads none of
        // the DLLs it imports. Resources and tables can then be read at their addresses. All later
        // steps need this image.
        c.Needed(scenario + ": loads as an image", [=] {
            *image = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
            EXPECT_NE(*image, nullptr);
        });
        c.Step(scenario + ": exports debugger_notification_level, 0 at start", [=] {
            // The byte is read from the mapped file, in which no code has run, so it is the value
            // the program begins with.
            auto* level =
                reinterpret_cast<volatile unsigned char*>(GetProcAddress(*image, "debugger_notification_level"));
            EXPECT_TRUE(level != nullptr && *level == 0);
        });
        const auto manifest = [=] {
            std::string text;
            if (HRSRC found = FindResourceW(*image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
                const char* data = static_cast<const char*>(LockResource(LoadResource(*image, found)));
                // The resource has no terminating null, so its length comes from SizeofResource. A
                // missing manifest gives an empty text, and the searches then fail.
                text.assign(data, SizeofResource(*image, found));
            }
            return text;
        };
        for (const char* text :
             {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"", "processorArchitecture=\"*\"",
              "language=\"*\"", "level=\"asInvoker\"", "uiAccess=\"false\"", "<dpiAware"})
            c.Step(scenario + ": manifest has " + text, [=] { EXPECT_NE(manifest().find(text), std::string::npos); });

        // The icon group's entries: the size of each, and the id of its image.
        const auto icons = [=] {
            std::vector<std::pair<int, int>> entries;
            if (HRSRC group = FindResourceW(*image, L"MAINICON", MAKEINTRESOURCEW(14))) {
                const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(*image, group)));
                // The group begins with a header of 6 bytes, whose last two hold the number of
                // entries, low byte first. Entries of 14 bytes follow, so the third one begins at
                // 6 + 28 = 34.
                const int count = data[4] | (data[5] << 8);
                for (int i = 0; i < count; ++i) {
                    const unsigned char* entry = data + 6 + 14 * i;
                    // The width is a single byte, in which 256 does not fit and is written as 0.
                    // Bytes 12 and 13 hold the id of the icon resource with the image.
                    entries.emplace_back(entry[0] == 0 ? 256 : entry[0], entry[12] | (entry[13] << 8));
                }
            }
            return entries;
        };
        for (const int size : {16, 24, 32, 48, 256})
            c.Step(scenario + ": icon image " + std::to_string(size) + " present", [=] {
                int id = -1;
                for (const auto& [entrySize, entryId] : icons())
                    if (entrySize == size)
                        id = entryId;
                ASSERT_NE(id, -1) << "MAINICON has no entry of that size";
                // An entry in the group is not enough: the image it points to must be in the file
                // as well.
                EXPECT_NE(FindResourceW(*image, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3)), nullptr);
            });
        c.Step(scenario + ": MAINICON holds 16, 24, 32, 48 and 256 pixels", [=] {
            std::vector<int> sizes;
            for (const auto& entry : icons())
                sizes.push_back(entry.first);
            // Sorted, so the order in the file does not matter, while a missing, additional or
            // doubled size fails.
            std::sort(sizes.begin(), sizes.end());
            EXPECT_TRUE(sizes == (std::vector<int>{16, 24, 32, 48, 256}));
        });
        c.Step(scenario + ": no version resource",
               [=] { EXPECT_EQ(FindResourceW(*image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16)), nullptr); });

        // Runs alone: no MinGW runtime DLL among the imports.
        const auto headers = [=] {
            const auto base = reinterpret_cast<const unsigned char*>(*image);
            const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
            return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        };
        c.Step(scenario + ": no MinGW runtime DLL imported", [=] {
            const auto base = reinterpret_cast<const unsigned char*>(*image);
            const IMAGE_DATA_DIRECTORY imports = headers()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
            std::string imported;
            // The list ends with a descriptor whose Name is 0, and a file without imports has the
            // address 0 and is not walked at all. The addresses are relative to the start of the
            // image, so they can be used as they stand in the mapped file.
            for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
                 imports.VirtualAddress && d->Name; ++d)
                imported += std::string(reinterpret_cast<const char*>(base + d->Name)) + " ";
            // DLL names do not depend on case, so the search is made in lower case, while the
            // failure shows them as they are written.
            std::string lower = imported;
            for (char& ch : lower)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_TRUE(lower.find("libstdc++") == std::string::npos && lower.find("libgcc") == std::string::npos &&
                        lower.find("winpthread") == std::string::npos)
                << imported;
        });
        c.Step(scenario + ": GUI subsystem", [=] {
            EXPECT_EQ(headers()->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
            // The image is released in the scenario's last step. A step that reads it has to be
            // added before this one.
            FreeLibrary(*image);
            *image = nullptr;
        });
    }
}

// Screenshots of the windows for the README: the screen around the given
// windows, written as 24-bit BMP (tests/win32/run-under-wine makes PNGs).
bool Shot(const std::wstring& folder, const std::wstring& name, std::initializer_list<HWND> windows)
{
    // Lets the windows finish drawing before the screen is copied.
    Sleep(400);
    RECT area{};
    bool first = true;
    for (HWND window : windows) {
        RECT r{};
        // A null handle or a window that has gone is passed over. If none is left, nothing is
        // written and the result is false.
        if (!window || !GetWindowRect(window, &r))
            continue;
        if (first)
            area = r;
        else
            UnionRect(&area, &area, &r);
        first = false;
    }
    if (first)
        return false;
    // A border of 12 pixels on each side, then cut to the screen, because there is nothing to copy
    // beyond it.
    InflateRect(&area, 12, 12);
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    IntersectRect(&area, &area, &screen);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    HDC screenDc = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screenDc);
    HBITMAP bitmap = CreateCompatibleBitmap(screenDc, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screenDc, area.left, area.top, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context, so the old one is
    // put back first.
    SelectObject(memory, old);
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    // A positive height means that the rows run from the bottom up, the usual order in a BMP file.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // Each row is filled up to a multiple of 4 bytes: a width of 101 needs 303 bytes and takes
    // 304.
    const DWORD stride = DWORD((width * 3 + 3) & ~3);
    std::vector<unsigned char> pixels(std::size_t(stride) * height);
    GetDIBits(memory, bitmap, 0, UINT(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screenDc);
    BITMAPFILEHEADER file{};
    // The letters BM, low byte first, with which a BMP file begins.
    file.bfType = 0x4D42;
    // The pixels follow the two headers directly, 14 + 40 = 54 bytes from the start; 24-bit images
    // have no colour table.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = DWORD(file.bfOffBits + pixels.size());
    HANDLE out =
        CreateFileW((folder + L"\\" + name + L".bmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    WriteFile(out, &file, sizeof file, &written, nullptr);
    WriteFile(out, &info, sizeof info, &written, nullptr);
    WriteFile(out, pixels.data(), DWORD(pixels.size()), &written, nullptr);
    CloseHandle(out);
    return true;
}

void ShotScenarios(const std::wstring& folder)
{
    // A box the last click opened, taken with the main form and dismissed.
    const auto boxShot = [folder](Checks& c, std::shared_ptr<Started> s, const std::wstring& name,
                                  std::function<void()> action) {
        // Takes the picture while the box is up. The box is dismissed even if the picture failed,
        // because the next step needs a main form that can be clicked.
        c.Step("shot " + Utf8(name), [=] {
            action();
            BoxSeen box = FindBox(s->programProcess);
            EXPECT_TRUE(box.window && Shot(folder, name, {s->main, box.window}));
            if (box.window)
                Dismiss(box.window);
        });
    };
    const auto mainShot = [folder](Checks& c, std::shared_ptr<Started> s, const std::string& step,
                                   const std::wstring& name) {
        c.Step(step, [=] { EXPECT_TRUE(Shot(folder, name, {s->main})); });
    };
    {
        const std::string scenario = "shots rootmacro";
        Checks c(scenario);
        auto s = std::make_shared<Started>();
        StartStep(c, s, scenario, L"rootmacro", How::Directly);
        mainShot(c, s, "shot rootmacro main", L"win32-rootmacro-main");
        boxShot(c, s, L"win32-rootmacro-direct-box", [s] { ClickButton(*s, L"Button2"); });
        StopSteps(c, s, scenario, false);
    }
    {
        const std::string scenario = "shots rootmacro run.exe";
        Checks c(scenario);
        auto s = std::make_shared<Started>();
        StartStep(c, s, scenario, L"rootmacro", How::ThroughRunExe);
        boxShot(c, s, L"win32-rootmacro-ide-box", [s] { ClickButton(*s, L"Button2"); });
        StopSteps(c, s, scenario, true);
    }
    {
        const std::string scenario = "shots pathexpand run.exe";
        Checks c(scenario);
        auto s = std::make_shared<Started>();
        StartStep(c, s, scenario, L"pathexpand", How::ThroughRunExe);
        mainShot(c, s, "shot pathexpand main", L"win32-pathexpand-main");
        boxShot(c, s, L"win32-pathexpand-ide-box", [s] { ClickButton(*s, L"Button1"); });
        boxShot(c, s, L"win32-pathexpand-ide-error-box", [s] {
            HWND edit = FindWindowExW(s->main, nullptr, L"Edit", nullptr);
            // Replaces the preset text with one that ends in a lone percent sign, to bring up the
            // error box. It comes after the picture of the normal result, which needs the preset
            // text.
            SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"$(BDSLIB)\\100%"));
            ClickButton(*s, L"Button1");
        });
        StopSteps(c, s, scenario, true);
    }
    {
        const std::string scenario = "shots logingate";
        Checks c(scenario);
        auto s = std::make_shared<Started>();
        StartStep(c, s, scenario, L"logingate", How::Directly);
        mainShot(c, s, "shot logingate main", L"win32-logingate-main");
        c.Step("shot login dialog", [=] {
            ClickButton(*s, L"Button1");
            HWND dialog = FindTopLevel(L"#32770", s->programProcess);
            EXPECT_TRUE(dialog && Shot(folder, L"win32-logingate-login-dialog", {dialog}));
            // Closed here with Escape, so that the steps of StopSteps find the main form enabled
            // again.
            if (dialog) {
                SetForegroundWindow(dialog);
                Sleep(200);
                PressKey(VK_ESCAPE);
            }
        });
        StopSteps(c, s, scenario, false);
    }
    {
        const std::string scenario = "shots buildnote";
        Checks c(scenario);
        auto s = std::make_shared<Started>();
        StartStep(c, s, scenario, L"buildnote", How::Directly);
        mainShot(c, s, "shot buildnote main", L"win32-buildnote-main");
        boxShot(c, s, L"win32-buildnote-notice", [s] { ClickButton(*s, L"Button1"); });
        StopSteps(c, s, scenario, false);
    }
}

}  // namespace

int wmain(int argc, wchar_t* argv[])
{
    // Takes GoogleTest's own options out of argv and lowers argc, so the counts and positions used
    // below see only the driver's arguments. It must therefore come first.
    testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        std::printf("usage: ui_driver.exe BINDIR IDEDIR [GROUP...] [GoogleTest options]\n");
        return 2;
    }
    binDir = argv[1];
    ideDir = argv[2];
    // The path of this program. LauncherScenarios finds the probes beside it, and the table uses
    // the driver itself as one of its programs.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // Without group names, when argc is 3, each group asked about is wanted; otherwise only those
    // named. More than one may be given.
    auto wanted = [&](const wchar_t* group) {
        if (argc == 3)
            return true;
        for (int i = 3; i < argc; ++i)
            if (std::wstring(argv[i]) == group)
                return true;
        return false;
    };
    // Coordinates in device pixels, as the programs (DPI aware) use them.
    SetProcessDPIAware();
    // The steps of the mode asked for, registered in the order they run.
    if (argc == 5 && std::wstring(argv[3]) == L"login-scaling") {
        // The three special modes are chosen only with exactly the arguments they take, and run
        // alone. The two for scaling expect a screen of a certain resolution, so they are not part
        // of the ordinary run.
        LoginScalingScenarios(_wtoi(argv[4]));
    } else if (argc == 4 && std::wstring(argv[3]) == L"scaling") {
        ScalingScenarios();
    } else if (argc == 5 && std::wstring(argv[3]) == L"shots") {
        ShotScenarios(argv[4]);
    } else {
        if (wanted(L"files"))
            FileScenarios();
        if (wanted(L"launcher"))
            LauncherScenarios(self);
        // Left out unless named: with argc at 3 wanted() would say yes, so the count is tested as
        // well.
        if (argc > 3 && wanted(L"messages"))
            MessageScenarios();
        if (wanted(L"forms"))
            FormScenarios();
        if (wanted(L"programs"))
            ProgramScenarios();
        if (wanted(L"keyboard"))
            KeyboardScenarios();
        if (wanted(L"login"))
            LoginScenarios();
    }
    // Up to here the steps have only been registered. They run now, after the scenario functions
    // have returned, which is why those share their state through shared_ptr and copies.
    return RUN_ALL_TESTS();
}
