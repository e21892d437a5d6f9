// libsoup's blocking API on the calling thread: a session of its own per call
// (a session belongs to the thread that uses it), with its own main context so
// nothing here runs on the window's loop.
#include <libsoup/soup.h>

#include <memory>

#include "platform/http_get.h"

namespace vantor::platform {

namespace {

struct Unref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

struct ErrorBox {
    GError* e = nullptr;
    ~ErrorBox() {
        if (e) g_error_free(e);
    }
    std::string text() const { return e && e->message ? e->message : "未知错误"; }
};

struct ThreadContext {
    GMainContext* ctx = g_main_context_new();
    ThreadContext() { g_main_context_push_thread_default(ctx); }
    ~ThreadContext() {
        g_main_context_pop_thread_default(ctx);
        g_main_context_unref(ctx);
    }
};

std::optional<std::uint64_t> range_start(SoupMessageHeaders* headers) {
    goffset start = 0, end = 0, total = 0;
    if (!soup_message_headers_get_content_range(headers, &start, &end, &total) || start < 0) return std::nullopt;
    return static_cast<std::uint64_t>(start);
}

}  // namespace

Result<HttpOutcome> http_get(const HttpGet& request, const std::function<bool(const HttpHead&)>& on_head,
                             const std::function<bool(std::span<const std::uint8_t>)>& on_data) {
    ThreadContext context;
    Owned<SoupSession> session(soup_session_new_with_options(
        "timeout", static_cast<guint>(request.idle_timeout.count()), "idle-timeout",
        static_cast<guint>(request.idle_timeout.count()), "user-agent", "vantor-updater", nullptr));
    Owned<SoupMessage> msg(soup_message_new("GET", request.url.c_str()));
    if (!msg) return fail("下载失败：地址无效");
    // Bytes are compared with a hash afterwards: no transfer coding may change them.
    soup_message_headers_replace(soup_message_get_request_headers(msg.get()), "Accept-Encoding", "identity");
    if (request.range_from)
        soup_message_headers_set_range(soup_message_get_request_headers(msg.get()),
                                       static_cast<goffset>(*request.range_from), -1);

    ErrorBox error;
    Owned<GInputStream> body(soup_session_send(session.get(), msg.get(), nullptr, &error.e));
    if (!body) return fail("下载失败：" + error.text());

    HttpOutcome out;
    out.head.status = static_cast<int>(soup_message_get_status(msg.get()));
    SoupMessageHeaders* headers = soup_message_get_response_headers(msg.get());
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
        out.head.content_length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
    if (out.head.status == 206) out.head.range_start = range_start(headers);

    auto close = [&] { g_input_stream_close(body.get(), nullptr, nullptr); };
    if (!on_head(out.head)) {
        close();
        out.stopped = true;
        return out;
    }
    std::uint8_t buf[64 * 1024];
    for (;;) {
        ErrorBox read_error;
        const gssize n = g_input_stream_read(body.get(), buf, sizeof buf, nullptr, &read_error.e);
        if (n < 0) {
            close();
            return fail("下载失败：" + read_error.text());
        }
        if (n == 0) break;
        if (!on_data({buf, static_cast<std::size_t>(n)})) {
            close();
            out.stopped = true;
            return out;
        }
    }
    close();
    return out;
}

}  // namespace vantor::platform
