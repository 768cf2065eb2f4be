#include "EditorWindow.h"

#include "WindowsApi.h"

#include <stdexcept>

namespace Steinberg
{
DEF_CLASS_IID (IPlugView)
DEF_CLASS_IID (IPlugFrame)
DEF_CLASS_IID (IPlugViewContentScaleSupport)
} // namespace Steinberg

namespace testhost
{
namespace
{
constexpr const wchar_t* windowClassName = L"QuillmereEditorTestHost";

HWND asHwnd (void* window) { return static_cast<HWND> (window); }

/** The host window's class, registered once per process. */
bool registerWindowClass()
{
    static const bool registered = []
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof (windowClass);
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW (nullptr);
        windowClass.hCursor = LoadCursor (nullptr, IDC_ARROW);
        windowClass.hbrBackground = static_cast<HBRUSH> (GetStockObject (BLACK_BRUSH));
        windowClass.lpszClassName = windowClassName;
        return RegisterClassExW (&windowClass) != 0;
    }();
    return registered;
}

void sendMouse (DWORD flags, LONG x = 0, LONG y = 0)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = x;
    input.mi.dy = y;
    input.mi.dwFlags = flags;
    SendInput (1, &input, sizeof (input));
}
} // namespace

EditorWindow::EditorWindow()
{
    if (!registerWindowClass())
        throw std::runtime_error ("cannot register the host window's class");
}

EditorWindow::~EditorWindow() { close(); }

bool EditorWindow::open (Vst::IEditController& controller, int x, int y, float contentScale)
{
    plugView = Ref<IPlugView> (controller.createView (Vst::ViewType::kEditor));
    if (!plugView)
        return (failure = "the controller made no editor view"), false;

    if (plugView->isPlatformTypeSupported (kPlatformTypeHWND) != kResultTrue)
        return (failure = "the view does not attach to an HWND"), false;

    if (contentScale > 0.0f)
    {
        const auto scaleSupport = plugView.as<IPlugViewContentScaleSupport>();
        if (!scaleSupport || scaleSupport->setContentScaleFactor (contentScale) != kResultOk)
            return (failure = "the view refused the content scale factor"), false;
    }

    ViewRect size;
    if (plugView->getSize (&size) != kResultOk)
        return (failure = "the view reports no size"), false;

    // A pop-up window has no frame: its client area is the view's size.
    window =
        CreateWindowExW (WS_EX_TOPMOST, windowClassName, L"Quillmere editor test host", WS_POPUP | WS_VISIBLE, x, y,
                         size.getWidth(), size.getHeight(), nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);
    if (window == nullptr)
        return (failure = "CreateWindowEx failed with error " + std::to_string (GetLastError())), false;

    UpdateWindow (asHwnd (window));
    SetForegroundWindow (asHwnd (window));

    if (plugView->setFrame (this) != kResultOk)
        return (failure = "the view refused its frame"), false;

    if (plugView->attached (window, kPlatformTypeHWND) != kResultOk)
        return (failure = "the view refused to attach"), false;

    attached = true;
    return true;
}

void EditorWindow::close()
{
    detachView();

    if (window != nullptr)
    {
        DestroyWindow (asHwnd (window));
        window = nullptr;
    }
}

void EditorWindow::pump (std::chrono::milliseconds duration)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + duration;

    // The plug-in's windows, timers and asynchronous calls all run on this thread's messages.
    while (Clock::now() < end)
    {
        MSG message;
        while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }
        MsgWaitForMultipleObjects (0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

Capture EditorWindow::capture()
{
    RECT client{};
    if (window == nullptr || !GetClientRect (asHwnd (window), &client))
        return {};

    Capture result;
    result.width = client.right - client.left;
    result.height = client.bottom - client.top;
    if (result.width <= 0 || result.height <= 0)
        return {};

    // JUCE 7 on Windows draws what changed at the display's next vertical blank, which it waits
    // for through DXGI; Wine 8.0 does not implement that wait (IDXGIOutput::WaitForVBlank, Wine
    // bug 56799), so under Wine nothing changed is drawn until the window is repainted. The
    // capture repaints the whole window first: it then shows the view's current state, drawn
    // by the view itself, as a host's window shows it on Windows.
    RedrawWindow (asHwnd (window), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);

    // What the screen shows where the window is: the view's child window included.
    POINT origin{ 0, 0 };
    ClientToScreen (asHwnd (window), &origin);

    auto* screen = GetDC (nullptr);
    auto* memory = CreateCompatibleDC (screen);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = result.width;
    info.bmiHeader.biHeight = -result.height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    void* bits = nullptr;
    auto* bitmap = CreateDIBSection (memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* previous = SelectObject (memory, bitmap);
    const auto copied = BitBlt (memory, 0, 0, result.width, result.height, screen, origin.x, origin.y, SRCCOPY);
    GdiFlush();

    if (copied && bits != nullptr)
    {
        const auto* pixels = static_cast<const uint32_t*> (bits); // 0x00RRGGBB
        result.pixels.assign (pixels,
                              pixels + static_cast<size_t> (result.width) * static_cast<size_t> (result.height));
        for (auto& p : result.pixels)
            p &= 0xffffff;
    }

    SelectObject (memory, previous);
    DeleteObject (bitmap);
    DeleteDC (memory);
    ReleaseDC (nullptr, screen);

    if (result.pixels.empty())
        return {};
    return result;
}

void EditorWindow::moveMouse (int x, int y)
{
    POINT point{ x, y };
    ClientToScreen (asHwnd (window), &point);
    // Absolute coordinates on the primary screen, in 0 ... 65535.
    const auto width = GetSystemMetrics (SM_CXSCREEN), height = GetSystemMetrics (SM_CYSCREEN);
    sendMouse (MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, MulDiv (point.x, 65535, width - 1),
               MulDiv (point.y, 65535, height - 1));
}

void EditorWindow::pressButton (bool down) { sendMouse (down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP); }

tresult PLUGIN_API EditorWindow::resizeView (IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return kInvalidArgument;

    SetWindowPos (asHwnd (window), nullptr, 0, 0, newSize->getWidth(), newSize->getHeight(),
                  SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return view->onSize (newSize);
}

tresult PLUGIN_API EditorWindow::queryInterface (const TUID queried, void** obj)
{
    if (FUnknownPrivate::iidEqual (queried, IPlugFrame::iid) || FUnknownPrivate::iidEqual (queried, FUnknown::iid))
    {
        *obj = static_cast<IPlugFrame*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}
} // namespace testhost
