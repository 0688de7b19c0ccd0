// A wizard program on a Wine desktop of its own, driven from the test's thread, and the test
// fixture around it.
//
// A window is found only from a thread attached to the same desktop: Start launches the program
// inside Wine's desktop NAME (explorer /desktop=NAME), moves the calling thread there and waits for
// the sheet. Whatever is left of the program and of the desktop's explorer is ended at Stop.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/paths.h"
#include "tests/wine/support/wizard_pages.h"
#include "tools/driver/wizard_driver.h"

namespace wine_test {

class DesktopProgram {
  public:
    DesktopProgram() = default;
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;
    ~DesktopProgram() { Stop(); }

    // Starts `program` (a file beside the test program) with `options` on a desktop named after
    // `prefix`, the test and the start, and waits for its sheet. False if any step failed.
    bool Start(const std::wstring& program, const std::wstring& options = L"", const char* prefix = "zwine") {
        Stop();
        // Counted over the whole test program: a desktop's name is never used twice.
        static int launches = 0;
        desktop_ = UniqueName(prefix, ++launches);
        std::wstring command = L"\"" + ExeDir() + program + L"\"";
        if (!options.empty())
            command += L" " + options;
        if (!zdriver::LaunchOnDesktop(desktop_, command, &explorer_) ||
            !zdriver::WaitDesktop(desktop_, kStartMs) || !zdriver::AttachDesktop(desktop_))
            return false;
        sheet_ = zdriver::WaitSheet(kStartMs);
        if (sheet_ == nullptr)
            return false;
        GetWindowThreadProcessId(sheet_, &pid_);
        process_ = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE | SYNCHRONIZE,
                               FALSE, pid_);
        return process_ != nullptr;
    }

    // Ends the program if it still runs, and its desktop's explorer: that one ends by itself when
    // the program exits, but not after the program was ended by force.
    void Stop() {
        if (process_ != nullptr) {
            if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT)
                TerminateProcess(process_, 0);
            WaitForSingleObject(process_, 5000);
            CloseHandle(process_);
            process_ = nullptr;
        }
        if (explorer_.hProcess != nullptr) {
            if (WaitForSingleObject(explorer_.hProcess, 500) != WAIT_OBJECT_0)
                TerminateProcess(explorer_.hProcess, 0);
            CloseHandle(explorer_.hThread);
            CloseHandle(explorer_.hProcess);
            explorer_ = {};
        }
        sheet_ = nullptr;
        pid_ = 0;
    }

    // Whether the program has ended within the time limit.
    bool Ended(int timeout_ms) const {
        return process_ != nullptr && WaitForSingleObject(process_, timeout_ms) == WAIT_OBJECT_0;
    }

    HWND sheet() const { return sheet_; }
    DWORD pid() const { return pid_; }
    HANDLE process() const { return process_; }
    const std::string& desktop() const { return desktop_; }

  private:
    std::string desktop_;
    PROCESS_INFORMATION explorer_{};
    HWND sheet_ = nullptr;
    DWORD pid_ = 0;
    HANDLE process_ = nullptr;
};

// A test that works one wizard program at a time on a desktop of its own: Start it (again for a
// new start), and it is ended after the test.
class DesktopTest : public ::testing::Test {
  protected:
    void Start(const std::wstring& program, const std::wstring& options = L"") {
        const bool started = program_.Start(program, options, DesktopPrefix());
        desktop_ = program_.desktop();
        sheet_ = program_.sheet();
        pid_ = program_.pid();
        ASSERT_TRUE(started) << "the program did not show its sheet on desktop " << desktop_;
    }

    // Ends the program and its desktop before the test goes on.
    void Stop() {
        program_.Stop();
        sheet_ = nullptr;
        pid_ = 0;
    }

    void TearDown() override { Stop(); }

    // Waits until the buttons read as given (posted button changes arrive after the page change).
    // A null label is not checked: until a page sets one, the buttons carry the platform's labels.
    void ExpectButtons(bool back, bool next, const char* nextLabel = nullptr,
                       const char* cancelLabel = nullptr) {
        bool settled = zdriver::WaitUntil(
            [&] {
                auto b = zdriver::GetButton(sheet_, zdriver::Button::Back);
                auto n = zdriver::GetButton(sheet_, zdriver::Button::Next);
                auto c = zdriver::GetButton(sheet_, zdriver::Button::Cancel);
                return b.enabled == back && n.enabled == next && (!nextLabel || n.label == nextLabel) &&
                       (!cancelLabel || c.label == cancelLabel);
            },
            kWaitMs);
        auto b = zdriver::GetButton(sheet_, zdriver::Button::Back);
        auto n = zdriver::GetButton(sheet_, zdriver::Button::Next);
        auto c = zdriver::GetButton(sheet_, zdriver::Button::Cancel);
        EXPECT_TRUE(settled) << "Back " << b.enabled << ", Next " << n.enabled << " \"" << n.label
                             << "\", Cancel \"" << c.label << "\"";
    }

    // The message box the program shows, with its text checked.
    zdriver::MessageBoxInfo Box(const std::string& text) {
        zdriver::MessageBoxInfo info;
        HWND box = zdriver::WaitMessageBox(kWaitMs, pid_);
        EXPECT_NE(box, nullptr);
        if (box != nullptr) {
            EXPECT_TRUE(zdriver::ReadMessageBox(box, &info));
            EXPECT_EQ(info.text, text);
        }
        return info;
    }

    // The start of the desktop names of this fixture's tests.
    virtual const char* DesktopPrefix() const { return "zwine"; }

    DesktopProgram program_;
    std::string desktop_;
    HWND sheet_ = nullptr;
    DWORD pid_ = 0;
};

} // namespace wine_test
