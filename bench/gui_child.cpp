// A GUI-subsystem program for the benchmarks, so that no console is made for it.
//   (no argument)   ends at once: the child of the start-up benchmark's GUI launcher;
//   --show-window   shows a window, ends once it is painted: a desktop application's first start
//                   (it ends with the window shown: under Wine without a window manager, hiding
//                   a window waits 2 s);
//   --hold-desktop  brings the desktop up and waits for ever: under Wine this keeps its desktop
//                   process running, as the shell always runs on Windows.
#include <windows.h>

#include <cwchar>

static LRESULT CALLBACK answer(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

static int showWindow(HINSTANCE instance) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = answer;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"BenchChild";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, L"BenchChild", L"Bench child", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                320, 200, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR arguments, int) {
  if (std::wcscmp(arguments, L"--show-window") == 0) return showWindow(instance);
  if (std::wcscmp(arguments, L"--hold-desktop") == 0) {
    GetDesktopWindow();
    Sleep(INFINITE);
  }
  return 0;
}
