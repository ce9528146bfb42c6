// Presses 打开 (按钮1) of a running brenvik-shorturl.exe with texts in 编辑框3
// and reads what the shell was handed from the record of open_recorder.exe,
// which the caller has registered for http and https (and as calc's App
// Path). After each text, a known address is opened as a marker: whatever
// the text started was started before it, so once the marker is recorded
// the record must hold exactly the addresses expected so far. Prints one line per failed check;
// exits 0 when every check passed.
//   open_driver.exe TOOL_EXE RECORDER_EXE
// The tool is started here; RECORDER_EXE's record is opened.txt beside it.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/control_table.h"
#include "app/win32/main_window_win32.h"
#include "remote_window.h"

using namespace brenvik;
using namespace brenvik::testing;

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
    if (ok) return;
    ++failures;
    std::printf("FAILED: %s\n", what.c_str());
    std::fflush(stdout);
}

std::vector<std::string> RecordedLines(const std::wstring& record) {
    std::vector<std::string> lines;
    HANDLE file = CreateFileW(record.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lines;
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        content.append(buffer, got);
    CloseHandle(file);
    std::istringstream stream(content);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::printf("usage: open_driver.exe TOOL_EXE RECORDER_EXE\n");
        return 2;
    }
    const std::wstring recorder = argv[2];
    const std::wstring record =
        recorder.substr(0, recorder.find_last_of(L'\\') + 1) + L"opened.txt";
    DeleteFileW(record.c_str());

    const StartedTool tool = StartTool(argv[1]);
    if (!tool.window) return 1;
    const PROCESS_INFORMATION& started = tool.process;
    HWND window = tool.window;
    HWND result = GetDlgItem(window, Win32MainWindow::CommandIdOf(ControlId::编辑框3));
    HWND open = GetDlgItem(window, Win32MainWindow::CommandIdOf(ControlId::按钮1));
    auto press = [&](const std::wstring& text) {
        SendMessageW(result, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SendMessageW(open, BM_CLICK, 0, 0);
    };

    struct Row {
        std::wstring text;
        std::wstring opened;  // empty: nothing reaches the shell
    };
    const std::vector<Row> rows = {
        {L"https://example.com/x", L"https://example.com/x"},
        {L"http://t.example/y", L"http://t.example/y"},
        {L"  http://t.example/x \r\n", L"http://t.example/x"},
        {L"calc", L""},
        {recorder, L""},
        {L"file:///" + recorder, L""},
        {L"\\\\host\\share\\x.exe", L""},
        {L"-x", L""},
        {L"https://t.example/a\r\nhttps://t.example/b", L""},
        {L"", L""},
    };
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        press(rows[i].text);
        if (!rows[i].opened.empty()) expected.push_back(Utf8(rows[i].opened));
        const std::wstring marker = L"https://t.example/end-of-row-" + std::to_wstring(i);
        press(marker);
        expected.push_back(Utf8(marker));
        // Each opener runs on its own, so the record's order is not the presses'.
        std::sort(expected.begin(), expected.end());
        auto recorded = [&] {
            std::vector<std::string> lines = RecordedLines(record);
            std::sort(lines.begin(), lines.end());
            return lines;
        };
        const bool seen = WaitFor(
            [&] {
                const auto lines = recorded();
                return lines.size() >= expected.size() &&
                               std::find(lines.begin(), lines.end(), Utf8(marker)) != lines.end()
                           ? window
                           : nullptr;
            },
            15000);
        Check(seen, "the shell opens " + Utf8(marker));
        std::ostringstream got;
        for (const std::string& line : recorded()) got << "\n  [" << line << "]";
        const bool same = recorded() == expected;
        Check(same, "after \"" + Utf8(rows[i].text) + "\" the shell was handed:" + got.str());
        if (!same) break;
    }

    PostMessageW(window, WM_CLOSE, 0, 0);
    Check(WaitForSingleObject(started.hProcess, 15000) == WAIT_OBJECT_0,
          "closing ends the program");
    if (WaitForSingleObject(started.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(started.hProcess, 1);
    }
    CloseHandle(started.hProcess);
    std::printf("%s\n", failures == 0 ? "open_driver: all checks passed" : "open_driver: failures");
    return failures == 0 ? 0 : 1;
}
