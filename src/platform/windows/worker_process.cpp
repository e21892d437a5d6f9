#include "platform/worker_process.h"

#include <windows.h>

#include <mutex>
#include <string>
#include <system_error>

#include "platform/windows/win_handle.h"
#include "platform/windows/win_process.h"
#include "platform/windows/win_text.h"

namespace vantor::platform {

// ---- pipe read end ----

void PipeReadEnd::close() {
    if (native_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(native_));
        native_ = -1;
    }
}

ReadOutcome PipeReadEnd::read(std::span<char> into) {
    if (native_ == -1) return {ReadStatus::failed, 0};
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size(), MAXDWORD));
    if (ReadFile(reinterpret_cast<HANDLE>(native_), into.data(), want, &n, nullptr)) {
        if (n > 0) return {ReadStatus::data, n};
        return {ReadStatus::end, 0};
    }
    switch (GetLastError()) {
        case ERROR_BROKEN_PIPE:  // every writer has closed its end
        case ERROR_HANDLE_EOF: return {ReadStatus::end, 0};
        case ERROR_OPERATION_ABORTED: return {ReadStatus::interrupted, 0};  // CancelSynchronousIo
        default: return {ReadStatus::failed, 0};
    }
}

// ---- worker process ----

// The process handle is kept for the worker's whole life in the registry: as
// long as it is open the system cannot give the worker's id to anyone else,
// and it tells whether the worker is still running. The worker also starts in
// a job object of its own, which its descendants join: after taskkill, the
// job ends whatever of the tree is left (descendants whose parent is gone,
// which /T cannot find, or everything where taskkill lacks /T, as in Wine).
// The job does not kill on close, so dropping the handle leaves the worker be.
struct WorkerProcess::Impl {
    std::uint32_t pid = 0;
    win::UniqueHandle process;
    win::UniqueHandle job;
    std::mutex mutex;
    bool reaped = false;  // guarded by mutex

    // With mutex held: the id still names our running worker.
    bool still_ours() {
        if (reaped || !process) return false;
        if (WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) return false;
        return GetProcessId(process.get()) == pid;
    }
};

WorkerProcess::WorkerProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WorkerProcess::~WorkerProcess() = default;

std::uint32_t WorkerProcess::pid() const { return impl_->pid; }

namespace {

// An inheritable duplicate, for the handle list of a child.
win::UniqueHandle inheritable_copy(HANDLE h) {
    win::UniqueHandle out;
    if (h && h != INVALID_HANDLE_VALUE)
        if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), out.out(), 0, TRUE, DUPLICATE_SAME_ACCESS))
            out.reset();
    return out;
}

// Lets a child inherit exactly these handles and no other inheritable one
// that another thread may hold at the moment.
class HandleList {
public:
    explicit HandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        buf_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        initialized_ = true;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr))
            return;
        list_ = list;
    }
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;
    ~HandleList() {
        if (initialized_) DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.data()));
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<std::uint8_t> buf_;
    bool initialized_ = false;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

struct Started {
    win::UniqueHandle process;
    DWORD error = 0;
    bool job_failed = false;
};

// CreateProcessW with the given standard handles, inheriting only those.
Started start_process(const wchar_t* application, std::wstring cmd, const wchar_t* cwd, DWORD flags,
                      HANDLE std_in, HANDLE std_out, HANDLE std_err, HANDLE job = nullptr) {
    std::vector<HANDLE> inherit;
    for (HANDLE h : {std_in, std_out, std_err})
        if (h) inherit.push_back(h);
    HandleList list(inherit);
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = std_in;
    si.StartupInfo.hStdOutput = std_out;
    si.StartupInfo.hStdError = std_err;
    if (list.get()) {
        si.lpAttributeList = list.get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION pi{};
    Started out;
    if (job) flags |= CREATE_SUSPENDED;
    // Nothing to hand on: inherit nothing rather than every inheritable handle.
    const BOOL inherit_handles = inherit.empty() ? FALSE : TRUE;
    if (!CreateProcessW(application, cmd.data(), nullptr, nullptr, inherit_handles, flags | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, cwd, &si.StartupInfo, &pi)) {
        out.error = GetLastError();
        return out;
    }
    // Joined before its first instruction, so every descendant is in the job.
    if (job && !AssignProcessToJobObject(job, pi.hProcess)) out.job_failed = true;
    if (job) ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    out.process.reset(pi.hProcess);
    return out;
}

}  // namespace

bool WorkerProcess::kill_tree() {
    std::lock_guard g(impl_->mutex);
    const bool running = impl_->still_ours();
    if (running) {
        // taskkill ends the worker and every descendant; our open handle keeps
        // the id from being reused meanwhile, so it cannot hit a stranger.
        const std::wstring program = win::system_program(L"taskkill.exe");
        std::wstring cmd = win::command_line(L"taskkill", {L"/PID", std::to_wstring(impl_->pid), L"/T", L"/F"});
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        win::UniqueHandle null_out(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        win::UniqueHandle std_in = inheritable_copy(GetStdHandle(STD_INPUT_HANDLE));
        HANDLE out = null_out ? null_out.get() : nullptr;
        Started tk = start_process(program.c_str(), cmd, nullptr, 0, std_in.get(), out, out);
        if (tk.process) WaitForSingleObject(tk.process.get(), INFINITE);
    }
    // Also once the worker has ended (and been reaped): descendants it left
    // may still hold its pipes. The job holds only the worker's own tree, so
    // ending it can hit nobody else.
    if (impl_->job) {
        TerminateJobObject(impl_->job.get(), 1);
    } else if (running && WaitForSingleObject(impl_->process.get(), 0) == WAIT_TIMEOUT) {
        TerminateProcess(impl_->process.get(), 1);
    }
    return running;
}

bool WorkerProcess::wait_exit(std::chrono::milliseconds limit) {
    std::lock_guard g(impl_->mutex);
    if (impl_->reaped || !impl_->process) return true;
    auto ms = limit.count() < 0 ? 0 : limit.count();
    DWORD wait = ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
    return WaitForSingleObject(impl_->process.get(), wait) == WAIT_OBJECT_0;
}

void WorkerProcess::wait_and_reap() {
    HANDLE h;
    {
        std::lock_guard g(impl_->mutex);
        if (impl_->reaped || !impl_->process) return;
        h = impl_->process.get();
    }
    WaitForSingleObject(h, INFINITE);
    std::lock_guard g(impl_->mutex);
    if (impl_->reaped) return;
    impl_->process.reset();
    impl_->reaped = true;
}

std::shared_ptr<WorkerProcess> WorkerProcess::rebound_for_test(const WorkerProcess& bound_to, std::uint32_t pid) {
    auto impl = std::make_unique<Impl>();
    impl->pid = pid;
    std::lock_guard g(bound_to.impl_->mutex);
    if (bound_to.impl_->process)
        DuplicateHandle(GetCurrentProcess(), bound_to.impl_->process.get(), GetCurrentProcess(), impl->process.out(), 0,
                        FALSE, DUPLICATE_SAME_ACCESS);
    return std::make_shared<WorkerProcess>(std::move(impl));
}

namespace {

// A bare program name through the absolute entries of PATH alone (".exe"
// added when it has no extension): CreateProcessW would try our own
// directory and the current one first, where anybody may have put a file.
Result<std::filesystem::path> find_on_search_path(const std::filesystem::path& name) {
    std::filesystem::path file = name;
    if (!file.has_extension()) file += L".exe";
    std::wstring path;
    if (DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0)) {
        path.resize(n);
        path.resize(GetEnvironmentVariableW(L"PATH", path.data(), n));
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring dir = path.substr(start, end - start);
        if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
        std::filesystem::path d(dir);
        if (!dir.empty() && d.is_absolute()) {
            std::error_code ec;
            auto candidate = d / file;
            if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
        }
        start = end + 1;
    }
    return fail(win::os_error_text(ERROR_FILE_NOT_FOUND));
}

}  // namespace

Result<SpawnedWorker> spawn_worker(const WorkerLaunch& launch) {
    // The read ends stay ours alone; the write ends go to the child only.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
    win::UniqueHandle out_r, out_w, err_r, err_w;
    if (!CreatePipe(out_r.out(), out_w.out(), &sa, 0)) return fail(win::last_error_text());
    if (!CreatePipe(err_r.out(), err_w.out(), &sa, 0)) return fail(win::last_error_text());
    win::UniqueHandle child_out = inheritable_copy(out_w.get());
    win::UniqueHandle child_err = inheritable_copy(err_w.get());
    if (!child_out || !child_err) return fail(win::last_error_text());
    out_w.reset();
    err_w.reset();
    win::UniqueHandle child_in = inheritable_copy(GetStdHandle(STD_INPUT_HANDLE));

    // A relative program path would otherwise be looked up from the wrong
    // place once the working directory differs.
    std::filesystem::path program = std::filesystem::path(win::widen(launch.program));
    if (!program.has_parent_path()) {
        auto found = find_on_search_path(program);
        if (!found) return fail(found.error());
        program = *found;
    } else if (program.is_relative()) {
        std::error_code ec;
        auto abs = std::filesystem::absolute(program, ec);
        if (!ec) program = abs;
    }
    std::vector<std::wstring> args;
    for (const auto& a : launch.args) args.push_back(win::widen(a));
    std::wstring cmd = win::command_line(program.native(), args);
    const std::wstring cwd = launch.working_dir.native();

    win::UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    Started st = start_process(nullptr, cmd, cwd.empty() ? nullptr : cwd.c_str(), CREATE_NO_WINDOW, child_in.get(),
                               child_out.get(), child_err.get(), job.get());
    if (!st.process) return fail(win::os_error_text(st.error));
    // Without the job (a system that refuses nested jobs) taskkill alone remains.
    if (st.job_failed) job.reset();

    auto impl = std::make_unique<WorkerProcess::Impl>();
    impl->pid = GetProcessId(st.process.get());
    impl->process = std::move(st.process);
    impl->job = std::move(job);

    SpawnedWorker w;
    w.process = std::make_shared<WorkerProcess>(std::move(impl));
    w.out = PipeReadEnd(reinterpret_cast<std::intptr_t>(out_r.release()));
    w.err = PipeReadEnd(reinterpret_cast<std::intptr_t>(err_r.release()));
    return w;
}

}  // namespace vantor::platform
