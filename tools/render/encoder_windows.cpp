// ffmpeg.exe as a child process on Windows: a pipe on its standard input whose end here is
// overlapped (so a write can stop), its error output read by a thread, no console events of
// ours (so Ctrl+C reaches only the renderer, which ends ffmpeg itself), and a job that ends
// it when the renderer ends in any way.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "encoder.h"
#include "files/system.h"
#include "files/temp_files.h"
#include "files/wide_text.h"

namespace {

constexpr DWORD kPollMs = 50;  // how often a wait looks at the stop flag
constexpr DWORD kPipeBytes = 1 << 20;

// Child ends are made inheritable only while a start holds this, so that one chunk's
// encoder never inherits another's pipe (its input would then never end).
std::mutex start_mutex;

// One argument as the C runtime's parser reads it back: quoted when it has a space, a tab or a
// quote, with the backslashes before a quote (and before the closing quote) doubled.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

// Every encoder is in this job, which ends them when its last handle (ours) closes: a renderer
// that is killed takes its encoders with it.
HANDLE encoder_job() {
    static const HANDLE job = [] {
        const HANDLE h = CreateJobObjectW(nullptr, nullptr);
        if (h != nullptr) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        return h;
    }();
    return job;
}

// Our end overlapped, the child's end plain; neither inheritable yet.
bool make_input_pipe(HANDLE& ours, HANDLE& theirs) {
    static std::atomic<unsigned> count{0};
    const std::wstring name = L"\\\\.\\pipe\\velk-intro-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(count++) + L"-" + wide(run_tag());
    ours = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                            PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeBytes, 0, 0, nullptr);
    if (ours == INVALID_HANDLE_VALUE) return false;
    theirs = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (theirs == INVALID_HANDLE_VALUE) {
        CloseHandle(ours);
        ours = INVALID_HANDLE_VALUE;
        return false;
    }
    return true;
}

void close_handle(intptr_t& h) {
    if (h != -1) CloseHandle(reinterpret_cast<HANDLE>(h));
    h = -1;
}

// False when ffmpeg has gone, or when the encoder or the program is stopping.
bool write_all(const Encoder& encoder, HANDLE pipe, const uint8_t* data, size_t size) {
    OVERLAPPED o{};
    o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (o.hEvent == nullptr) return false;
    bool ok = true;
    while (ok && size > 0) {
        if (encoder_stopping(encoder)) {
            ok = false;
            break;
        }
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(size, kPipeBytes));
        DWORD written = 0;
        ResetEvent(o.hEvent);
        if (!WriteFile(pipe, data, piece, nullptr, &o) && GetLastError() != ERROR_IO_PENDING) {
            ok = false;
            break;
        }
        while (WaitForSingleObject(o.hEvent, kPollMs) == WAIT_TIMEOUT) {
            if (encoder_stopping(encoder)) {
                CancelIoEx(pipe, &o);
                break;
            }
        }
        if (!GetOverlappedResult(pipe, &o, &written, TRUE) || written == 0) {
            ok = false;
            break;
        }
        data += written;
        size -= written;
    }
    CloseHandle(o.hEvent);
    return ok;
}

void write_sound(const Encoder* encoder, HANDLE pipe, std::vector<int16_t> sound) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < sound.size();) {
        const size_t n = std::min<size_t>(sound.size() - i, 32768);
        sound_bytes(sound, i, n, bytes);
        if (!write_all(*encoder, pipe, bytes.data(), bytes.size())) break;
        i += n;
    }
    CloseHandle(pipe);
}

void read_errors(HANDLE pipe, Encoder* encoder) {
    std::string line;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
        take_error_output(*encoder, line, buffer, n, false);
    take_error_output(*encoder, line, nullptr, 0, true);
    CloseHandle(pipe);
}

bool is_file(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::string ffmpeg_program() {
    const std::string beside = executable_path();
    if (!beside.empty()) {
        const std::string candidate = folder_of(beside) + "\\ffmpeg.exe";
        if (is_file(candidate)) return candidate;
    }
    const DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (n == 0) return {};
    std::wstring path(n, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), n));
    const std::string dirs = narrow(path);
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(';', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        dir.erase(std::remove(dir.begin(), dir.end(), '"'), dir.end());
        if (!dir.empty()) {
            const std::string candidate = dir + (is_separator(dir.back()) ? "" : "\\") + "ffmpeg.exe";
            if (is_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::string ffmpeg_missing() {
    return "ffmpeg.exe not found beside the program or on the PATH: --out needs it (the installer's \"MP4 "
           "export\" part puts it beside the program; or get it from https://ffmpeg.org/download.html)";
}

int encoders_that_fit_open_files() { return 1'000'000; }  // handles have no such limit

bool encoder_spawn(Encoder& encoder, const std::vector<std::string>& arguments, bool frames,
                   std::vector<int16_t>* sound, std::string& error) {
    const std::string program = ffmpeg_program();
    if (program.empty()) {
        encoder.spawn_error = ENOENT;
        error = ffmpeg_missing();
        return false;
    }
    std::wstring command;
    for (const std::string& a : ffmpeg_arguments("ffmpeg", arguments))
        command += (command.empty() ? L"" : L" ") + quoted(wide(a));

    const bool input = frames || sound != nullptr;
    HANDLE in_ours = INVALID_HANDLE_VALUE, in_theirs = INVALID_HANDLE_VALUE, err_ours = nullptr, err_theirs = nullptr;
    SECURITY_ATTRIBUTES plain = {sizeof plain, nullptr, FALSE};
    if ((input && !make_input_pipe(in_ours, in_theirs)) || !CreatePipe(&err_ours, &err_theirs, &plain, 0)) {
        encoder.spawn_error = EMFILE;
        for (HANDLE h : {in_ours, in_theirs}) {
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
        error = "cannot make a pipe for ffmpeg (Windows error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    const std::wstring null_name = L"NUL";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const HANDLE null_in = input ? INVALID_HANDLE_VALUE
                                 : CreateFileW(null_name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                               &inherit, OPEN_EXISTING, 0, nullptr);
    const HANDLE null_out = CreateFileW(null_name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                        OPEN_EXISTING, 0, nullptr);
    PROCESS_INFORMATION process{};
    bool started = false;
    DWORD why = 0;
    {
        std::lock_guard<std::mutex> lock(start_mutex);
        if (input) SetHandleInformation(in_theirs, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        SetHandleInformation(err_theirs, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input ? in_theirs : null_in;
        startup.hStdOutput = null_out;
        startup.hStdError = err_theirs;
        // The run's locks are inherited too (they are the only other inheritable handles):
        // what ffmpeg still writes is a live run's.
        started = CreateProcessW(wide(program).c_str(), command.data(), nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                                 &startup, &process) != 0;
        why = started ? 0 : GetLastError();
    }
    for (HANDLE h : {in_theirs, err_theirs, null_in, null_out}) {
        if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
    }
    if (!started) {
        encoder.spawn_error = why == ERROR_FILE_NOT_FOUND ? ENOENT : EIO;
        if (in_ours != INVALID_HANDLE_VALUE) CloseHandle(in_ours);
        CloseHandle(err_ours);
        error = "cannot start " + program + " (Windows error " + std::to_string(why) + ")";
        return false;
    }
    if (encoder_job() != nullptr) AssignProcessToJobObject(encoder_job(), process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    encoder.process = reinterpret_cast<intptr_t>(process.hProcess);
    if (frames) {
        encoder.input = reinterpret_cast<intptr_t>(in_ours);
    } else if (sound != nullptr) {
        encoder.sound_writer = std::thread(write_sound, &encoder, in_ours, std::move(*sound));
    }
    encoder.error_reader = std::thread(read_errors, err_ours, &encoder);
    return true;
}

bool encoder_write(Encoder& encoder, const uint8_t* data, size_t size) {
    if (encoder.input == -1) return false;
    return write_all(encoder, reinterpret_cast<HANDLE>(encoder.input), data, size);
}

bool encoder_finish(Encoder& encoder, std::string& error, const std::function<void()>& tick) {
    close_handle(encoder.input);
    join_thread(encoder.sound_writer);
    if (encoder.process == -1) return false;
    const HANDLE process = reinterpret_cast<HANDLE>(encoder.process);
    while (WaitForSingleObject(process, 10) == WAIT_TIMEOUT) {
        if (encoder_stopping(encoder)) {
            encoder_abort(encoder);
            error = "interrupted";
            return false;
        }
        if (tick) tick();
    }
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    close_handle(encoder.process);
    join_thread(encoder.error_reader);
    if (code == 0) return true;
    const std::string message = last_message(encoder);
    error = "ffmpeg failed" + (message.empty() ? std::string() : ": " + message);
    return false;
}

void encoder_abort(Encoder& encoder) {
    encoder.stopping.store(true);
    if (encoder.process != -1) {
        const HANDLE process = reinterpret_cast<HANDLE>(encoder.process);
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
    }
    join_thread(encoder.sound_writer);
    join_thread(encoder.error_reader);
    close_handle(encoder.input);
    close_handle(encoder.process);
}
