// The window's side of the operating system on Windows: semaphores waited on against the steady
// clock, the parent's console, DPI awareness, and the adapters DXGI lists.
#include <SDL.h>
#include <dxgi.h>
#include <fcntl.h>
#include <io.h>
#include <mmsystem.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "host/sdl/window_system.h"

struct Wake {
    HANDLE semaphore;
};

Wake* make_wake() { return new Wake{CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr)}; }

void wake_post(Wake* wake) { ReleaseSemaphore(wake->semaphore, 1, nullptr); }

void wake_wait(Wake* wake) { WaitForSingleObject(wake->semaphore, INFINITE); }

bool wake_wait_until(Wake* wake, int64_t deadline_ns) {
    // A relative wait, measured again against the steady clock after each: winpthreads'
    // sem_timedwait would take the deadline on the system clock, which the user may set.
    for (;;) {
        const int64_t now =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        if (now >= deadline_ns) return false;
        const DWORD ms = static_cast<DWORD>((deadline_ns - now + 999'999) / 1'000'000);
        if (WaitForSingleObject(wake->semaphore, ms) == WAIT_OBJECT_0) return true;
    }
}

namespace {

// A program of the GUI subsystem has no console; started from one (a Command Prompt, a
// PowerShell), it writes into that console where its standard output or error is not redirected.
void attach_parent_console() {
    const bool out = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN;
    const bool err = GetFileType(GetStdHandle(STD_ERROR_HANDLE)) != FILE_TYPE_UNKNOWN;
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    SetConsoleOutputCP(CP_UTF8);
    auto reopen = [](int fd, DWORD which, FILE* stream) {
        const HANDLE h = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return;
        SetStdHandle(which, h);
        const int opened = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
        if (opened < 0) return;
        _dup2(opened, fd);
        _close(opened);
        std::setvbuf(stream, nullptr, fd == 2 ? _IONBF : _IOLBF, 4096);
    };
    if (!out) reopen(1, STD_OUTPUT_HANDLE, stdout);
    if (!err) reopen(2, STD_ERROR_HANDLE, stderr);
}

bool is_cpu_rasteriser(const DXGI_ADAPTER_DESC1& d) {
    if ((d.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) || d.VendorId == 0x1414) return true;  // Basic Render, WARP
    const std::wstring name = d.Description;
    return name.find(L"llvmpipe") != std::wstring::npos || name.find(L"softpipe") != std::wstring::npos ||
           name.find(L"Software") != std::wstring::npos;
}

}  // namespace

void prepare_window_system() {
    attach_parent_console();
    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    // Sleeps of a few milliseconds, as pacing 70 frames a second needs, instead of Windows'
    // default tick of 15.6 ms.
    timeBeginPeriod(1);
}

bool gpu_may_be_there() {
    // Wine names a made-up GPU through DXGI whatever draws underneath (Mesa's llvmpipe in a
    // virtual X server as well): there the window asks for OpenGL, whose renderer string (the
    // host's own) the presenter checks for a rasteriser on the CPU.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        return true;
    }
    IDXGIFactory1* factory = nullptr;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)))) return false;
    bool found = false;
    IDXGIAdapter1* adapter = nullptr;
    for (UINT i = 0; !found && factory->EnumAdapters1(i, &adapter) != DXGI_ERROR_NOT_FOUND; ++i) {
        DXGI_ADAPTER_DESC1 desc{};
        if (SUCCEEDED(adapter->GetDesc1(&desc)) && !is_cpu_rasteriser(desc)) found = true;
        adapter->Release();
    }
    factory->Release();
    return found;
}

int silence_stderr() {
    std::fflush(stderr);
    const int saved = _dup(2);
    const int null = _open("NUL", _O_WRONLY);
    if (saved >= 0 && null >= 0) _dup2(null, 2);
    if (null >= 0) _close(null);
    return saved;
}

void restore_stderr(int saved) {
    if (saved < 0) return;
    _dup2(saved, 2);
    _close(saved);
}
