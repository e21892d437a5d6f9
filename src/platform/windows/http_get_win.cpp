// WinHTTP, synchronous, on the calling thread. Proxy settings are the
// system's (automatic where the machine has them).
#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <string>

#include "platform/http_get.h"
#include "platform/os_error.h"
#include "platform/windows/win_text.h"

namespace vantor::platform {

namespace {

struct InternetClose {
    void operator()(HINTERNET h) const {
        if (h) WinHttpCloseHandle(h);
    }
};
using Internet = std::unique_ptr<void, InternetClose>;

std::string failure(const char* what) {
    return std::string("下载失败：") + what + " " + os_error_text(static_cast<int>(GetLastError()));
}

std::optional<std::uint64_t> header_number(HINTERNET req, DWORD which) {
    wchar_t buf[64];
    DWORD size = sizeof buf;
    if (!WinHttpQueryHeaders(req, which, WINHTTP_HEADER_NAME_BY_INDEX, buf, &size, WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    try {
        return std::stoull(std::wstring(buf, size / sizeof(wchar_t)));
    } catch (...) {
        return std::nullopt;
    }
}

// "bytes START-END/TOTAL"
std::optional<std::uint64_t> range_start(HINTERNET req) {
    wchar_t buf[128];
    DWORD size = sizeof buf;
    if (!WinHttpQueryHeaders(req, WINHTTP_QUERY_CONTENT_RANGE, WINHTTP_HEADER_NAME_BY_INDEX, buf, &size,
                             WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    std::wstring v(buf, size / sizeof(wchar_t));
    if (v.rfind(L"bytes ", 0) != 0) return std::nullopt;
    try {
        std::size_t used = 0;
        const auto start = std::stoull(v.substr(6), &used);
        if (used == 0 || v.size() <= 6 + used || v[6 + used] != L'-') return std::nullopt;
        return start;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

Result<HttpOutcome> http_get(const HttpGet& request, const std::function<bool(const HttpHead&)>& on_head,
                             const std::function<bool(std::span<const std::uint8_t>)>& on_data) {
    const std::wstring url = win::widen(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    wchar_t host[256], path[4096];
    parts.lpszHostName = host;
    parts.dwHostNameLength = static_cast<DWORD>(std::size(host));
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = static_cast<DWORD>(std::size(path));
    parts.dwSchemeLength = 1;
    parts.dwExtraInfoLength = 1;
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return fail("下载失败：地址无效");
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    Internet session(WinHttpOpen(L"vantor-updater", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) session.reset(WinHttpOpen(L"vantor-updater", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return fail(failure("WinHttpOpen"));
    const int connect_ms = static_cast<int>(request.connect_timeout.count() * 1000);
    const int idle_ms = static_cast<int>(request.idle_timeout.count() * 1000);
    WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, idle_ms, idle_ms);

    Internet connection(WinHttpConnect(session.get(), std::wstring(parts.lpszHostName, parts.dwHostNameLength).c_str(),
                                       parts.nPort, 0));
    if (!connection) return fail(failure("WinHttpConnect"));
    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    Internet req(WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!req) return fail(failure("WinHttpOpenRequest"));
    std::wstring headers = L"Accept-Encoding: identity\r\n";
    if (request.range_from) headers += L"Range: bytes=" + std::to_wstring(*request.range_from) + L"-\r\n";
    if (!WinHttpSendRequest(req.get(), headers.c_str(), static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA,
                            0, 0, 0) ||
        !WinHttpReceiveResponse(req.get(), nullptr))
        return fail(failure("WinHttpSendRequest"));

    HttpOutcome out;
    DWORD status = 0, size = sizeof status;
    WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
    out.head.status = static_cast<int>(status);
    out.head.content_length = header_number(req.get(), WINHTTP_QUERY_CONTENT_LENGTH);
    if (out.head.status == 206) out.head.range_start = range_start(req.get());
    if (!on_head(out.head)) {
        out.stopped = true;
        return out;
    }
    std::uint8_t buf[64 * 1024];
    for (;;) {
        DWORD n = 0;
        if (!WinHttpReadData(req.get(), buf, sizeof buf, &n)) return fail(failure("WinHttpReadData"));
        if (n == 0) break;
        if (!on_data({buf, n})) {
            out.stopped = true;
            return out;
        }
    }
    return out;
}

}  // namespace vantor::platform
